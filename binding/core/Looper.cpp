/*
 * Passes the engine's frame hooks on to a single script function, with the event name and the
 * current timing values. Nothing is dispatched until SetState supplies a state, nor after Detach.
 */
#include "binding/core/Looper.h"

#include "binding/core/Companion.h"
#include "binding/core/LuaState.h"
#include "binding/core/Stack.h"
#include "engine/core/Application.h"
#include "engine/log/Log.h"

namespace binding {

void LuaLooper::SetState(LuaState* state) {
    state_ = state;
    dispatcher_ = state != nullptr ? CompanionDispatcher(*state) : LuaFunction();
}

void LuaLooper::Detach() {
    state_ = nullptr;
    dispatcher_.Release();
    engine::Destroy(this);
}

void LuaLooper::Dispatch(const char* event) {
    if (state_ == nullptr || !dispatcher_.IsValid()) {
        return;
    }
    engine::Application& app = engine::Application::Instance();
    try {
        dispatcher_.Call(std::string(event), app.deltaTime(), app.time(),
                         static_cast<double>(app.frameCount()));
    } catch (const std::exception& e) {
        // Errors end here, logged, so a failing script does not break out into the engine's frame
        // hooks.
        engine::log::Error(e.what());
    }
}

void LuaLooper::OnFrame() {
    Dispatch("Frame");
}
void LuaLooper::OnLateFrame() {
    Dispatch("LateFrame");
}
void LuaLooper::OnFixedStep() {
    Dispatch("FixedStep");
}

}  // namespace binding
