#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "host/framework/Base.h"

namespace Corvane {

// What a timer record's target does at each tick. Host components implement it; a
// script target is a table with a TimerUpdate method.
class ITimerBehaviour {
  public:
    virtual ~ITimerBehaviour() = default;
    virtual void TimerUpdate() = 0;
};

// One record of the timer list.
class TimerInfo {
  public:
    TimerInfo(std::string className, engine::Object* target);
    TimerInfo(std::string className, binding::LuaTable target);

    std::int64_t tick = 0;  // ticks this record has run
    bool stop = false;      // skipped while set
    bool delete_ = false;   // removed at the end of the current or next tick
    engine::Ref<engine::Object> target;
    binding::LuaTable scriptTarget;
    std::string className;

    // Runs the target's TimerUpdate; throws std::runtime_error when the target does not
    // implement it (or is gone).
    void Run() const;
};

// Runs the timer list once per interval; registered as "TimeManager".
class TimerManager : public Manager {
    CORVANE_COMPONENT("TimerManager")

  public:
    float interval = 0;
    std::vector<std::shared_ptr<TimerInfo>> objects;  // insertion order, no duplicates

    float Interval() const { return interval; }
    // Runs the list now and then every `value` seconds of game time; each call adds a
    // schedule of its own.
    void StartTimer(float value);
    // Cancels every schedule.
    void StopTimer();
    void AddTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // Takes back a removal the next tick has not carried out yet; a stopped record stays
    // stopped.
    void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // One tick: every record that is neither stopped nor marked runs (records appended
    // meanwhile run in the same tick), then the marked records leave the list.
    void Run();

    void OnStart() override;

  private:
    bool Contains(const std::shared_ptr<TimerInfo>& info) const;
    engine::Routine Schedule(float seconds);
    std::vector<engine::RoutineHandle> schedules_;
};

}  // namespace Corvane
