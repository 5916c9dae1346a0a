#pragma once

#include "binding/core/Refs.h"

namespace engine {
class Component;
}

namespace binding {

class LuaState;

// The script waits and their companion script: registers "WaitForSeconds",
// "WaitForFixedUpdate", "WaitForEndOfFrame", "Yield", "StopCoroutine" and
// "WrapLuaCoroutine" in the global table, runs the companion script (script-side events,
// Time, coroutine helpers), and makes `runner` the component whose frame routines carry
// the script-side waits.
void InstallCompanion(LuaState& state, engine::Component* runner);

// The companion's event dispatcher, called by the looper as
// dispatcher(event, deltaTime, time, frameCount).
LuaFunction CompanionDispatcher(LuaState& state);

}  // namespace binding
