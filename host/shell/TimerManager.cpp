/*
 * Ticks a list of timer records from a repeating routine. OnStart starts a schedule with
 * AppConst::TimerInterval; it calls Run, waits and calls it again until StopTimer cancels it. The
 * calls that take a record only append it to `objects` or change a flag on one already there, and
 * Run acts on those flags, so a TimerUpdate may use them during a tick. A record reaches its
 * target either as a host object or as a script table.
 */
#include "host/shell/TimerManager.h"

#include <algorithm>
#include <stdexcept>

#include "binding/core/Stack.h"
#include "engine/core/Component.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"
#include "host/shell/AppConst.h"
#include "host/shell/NotiConst.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(TimerManager, timerManager, m_TimerMgr, ManagerName::Timer)

// Creatable by type name, as components are from templates and scripts.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<TimerManager>(std::vector<engine::ComponentField>{});

TimerInfo::TimerInfo(std::string name, engine::Object* t) : target(t), className(std::move(name)) {}

TimerInfo::TimerInfo(std::string name, binding::LuaTable t)
    : scriptTarget(std::move(t)), className(std::move(name)) {}

void TimerInfo::Run() const {
    // A null or gone target makes the cast null, so the script table is tried next.
    if (auto* behaviour = dynamic_cast<ITimerBehaviour*>(target.Get())) {
        behaviour->TimerUpdate();
        return;
    }
    if (lua_State* L = scriptTarget.state()) {
        const int top = lua_gettop(L);
        scriptTarget.Push(L);
        lua_getfield(L, -1, "TimerUpdate");
        if (lua_isfunction(L, -1)) {
            binding::LuaFunction fn(L, -1);
            binding::LuaTable self = scriptTarget;
            // The function and the table are held by references by now, so the stack can go back
            // to its old height before the call.
            lua_settop(L, top);
            fn.Call(self);
            return;
        }
        lua_settop(L, top);
    }
    throw std::runtime_error("the target of timer " + className +
                             " does not implement TimerUpdate");
}

void TimerManager::OnStart() {
    StartTimer(static_cast<float>(AppConst::TimerInterval));
}

engine::Routine TimerManager::Schedule(float seconds) {
    for (;;) {
        Run();
        co_await engine::WaitSeconds{seconds};
    }
}

void TimerManager::StartTimer(float value) {
    interval = value;
    // Drops only the routines that have ended; live ones stay listed so that StopTimer can still
    // cancel them.
    std::erase_if(schedules_, [](const engine::RoutineHandle& h) { return !h.IsRunning(); });
    schedules_.push_back(StartRoutine(Schedule(value)));
}

void TimerManager::StopTimer() {
    for (const engine::RoutineHandle& h : schedules_) {
        StopRoutine(h);
    }
    schedules_.clear();
}

bool TimerManager::Contains(const std::shared_ptr<TimerInfo>& info) const {
    return info != nullptr && std::find(objects.begin(), objects.end(), info) != objects.end();
}

void TimerManager::AddTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    // A record marked for removal is still in the list, so adding it again leaves the mark in
    // place; ResumeTimerEvent takes it back.
    if (info != nullptr && !Contains(info)) {
        objects.push_back(info);
    }
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Contains(info)) {
        info->delete_ = true;
    }
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Contains(info)) {
        info->stop = true;
    }
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Contains(info)) {
        info->delete_ = false;
    }
}

void TimerManager::Run() {
    // By index, reading the count at every step: a TimerUpdate may append records.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // A copy, because a TimerUpdate that appends may reallocate `objects` and leave a
        // reference into it dangling.
        const std::shared_ptr<TimerInfo> info = objects[i];
        if (info->delete_ || info->stop) {
            continue;
        }
        try {
            info->Run();
        } catch (const std::exception& e) {
            // One failing record must not keep the others from their tick.
            engine::log::Error("TimerManager: " + std::string(e.what()));
            continue;
        }
        ++info->tick;
    }
    // Goes backwards so that an erase shifts only records already checked: with A, B, C and the
    // last two marked, C goes at index 2, B at 1, and A stays.
    for (std::size_t i = objects.size(); i-- > 0;) {
        if (objects[i]->delete_) {
            objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

}  // namespace Corvane
