#pragma once

#include "binding/core/Refs.h"
#include "engine/core/Component.h"

namespace binding {

class LuaState;

// Drives the scripts' per-frame, late-frame and fixed-step events: each hook calls the
// companion script's dispatcher, which runs the functions scripts added to
// FrameEvent, LateFrameEvent and FixedStepEvent.
class LuaLooper : public engine::Component {
    CORVANE_COMPONENT("LuaLooper")

  public:
    void SetState(LuaState* state);
    LuaState* state() const { return state_; }
    // Stops calling scripts and destroys this component.
    void Detach();

    void OnFrame() override;
    void OnLateFrame() override;
    void OnFixedStep() override;

  private:
    void Dispatch(const char* event);

    LuaState* state_ = nullptr;
    LuaFunction dispatcher_;
};

}  // namespace binding
