#include "binding/core/Companion.h"

#include <cstring>
#include <unordered_map>

#include "binding/core/Class.h"
#include "binding/core/LuaState.h"
#include "engine/core/Component.h"
#include "engine/log/Log.h"

namespace binding {
namespace {

// Which script coroutines wait in which frame routine, and on whose component.
struct WaitState {
    engine::Ref<engine::Component> runner;
    std::unordered_map<const lua_State*, engine::RoutineHandle> waiting;
    LuaFunction dispatcher;
};

WaitState* Waits(lua_State* L) {
    StateData* data = StateData::Of(L);
    return data != nullptr ? static_cast<WaitState*>(data->companion.get()) : nullptr;
}

// Resumes a waiting script coroutine; its errors are logged with their traceback.
void Resume(const LuaRef& thread) {
    lua_State* L = thread.state();
    if (L == nullptr) {
        return;
    }
    thread.Push(L);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (WaitState* w = Waits(L)) {
        w->waiting.erase(co);
    }
    int status = lua_resume(co, 0);
    if (status != 0 && status != LUA_YIELD) {
        const char* msg = lua_tostring(co, -1);
        luaL_traceback(L, co, msg != nullptr ? msg : "(error object is not a string)", 0);
        engine::log::Error(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_settop(co, 0);
    }
}

// Suspends the calling script coroutine until `wait` holds.
template <class W>
int YieldUntil(lua_State* L, const char* name, W wait, LuaRef keep = {}) {
    WaitState* w = Waits(L);
    if (lua_pushthread(L) == 1) {
        lua_pop(L, 1);
        return luaL_error(L, "%s must be called inside a coroutine", name);
    }
    LuaRef thread(L, -1);
    lua_pop(L, 1);
    engine::Component* runner = w != nullptr ? w->runner.Get() : nullptr;
    if (runner == nullptr) {
        return luaL_error(L, "%s: no component runs script waits", name);
    }
    engine::RoutineHandle handle =
        runner->StartRoutine([thread = std::move(thread), wait = std::move(wait),
                              keep = std::move(keep)]() mutable -> engine::Routine {
            co_await std::move(wait);
            Resume(thread);
        });
    if (!handle.IsRunning()) {
        return luaL_error(L, "%s: the component that runs script waits is not active", name);
    }
    w->waiting[L] = handle;
    return lua_yield(L, 0);
}

int WaitForSeconds(lua_State* L) {
    double seconds = luaL_checknumber(L, 1);
    return YieldUntil(L, "WaitForSeconds", engine::WaitSeconds{seconds});
}

int WaitForFixedUpdate(lua_State* L) {
    return YieldUntil(L, "WaitForFixedUpdate", engine::WaitFixedStep{});
}

int WaitForEndOfFrame(lua_State* L) {
    return YieldUntil(L, "WaitForEndOfFrame", engine::EndOfFrame{});
}

// Yield(): the next frame. Yield(obj) with a host object that can be waited on (a web
// request, a bundle open): until it is done.
int Yield(lua_State* L) {
    void* object = nullptr;
    if (bool (*isDone)(void*) = ToAwaitable(L, 1, &object)) {
        LuaRef keep(L, 1);  // the object stays alive while waited on
        return YieldUntil(L, "Yield",
                          engine::WaitUntil{[isDone, object] { return isDone(object); }},
                          std::move(keep));
    }
    return YieldUntil(L, "Yield", engine::NextFrame{});
}

int StopCoroutine(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    if (co == nullptr) {
        return luaL_error(L, "StopCoroutine expects a coroutine");
    }
    if (WaitState* w = Waits(L)) {
        auto it = w->waiting.find(co);
        if (it != w->waiting.end()) {
            engine::RoutineHandle handle = it->second;
            w->waiting.erase(it);
            handle.Stop();
        }
    }
    return 0;
}

int LogError(lua_State* L) {
    engine::log::Error(luaL_checkstring(L, 1));
    return 0;
}

// Script-side events, Time, StartCoroutine and WrapLuaCoroutine.
const char* const kCompanion = R"lua(
local host = ...
local coroutine, setmetatable, xpcall, traceback, select, unpack =
      coroutine, setmetatable, xpcall, debug.traceback, select, unpack

-- An event scripts add handlers to; removal while it runs takes effect after the pass.
local Event = {}
Event.__index = Event

local function NewEvent(name)
  return setmetatable({ name = name, list = {}, running = false, dirty = false }, Event)
end

function Event:Add(fn, obj)
  if type(fn) ~= "function" then error(self.name .. ":Add expects a function", 2) end
  self.list[#self.list + 1] = { fn = fn, obj = obj }
end

local function compact(self)
  local kept = {}
  for _, h in ipairs(self.list) do
    if not h.removed then kept[#kept + 1] = h end
  end
  self.list, self.dirty = kept, false
end

function Event:Remove(fn, obj)
  for _, h in ipairs(self.list) do
    if h.fn == fn and h.obj == obj then h.removed = true; self.dirty = true end
  end
  if not self.running then compact(self) end
end

function Event:Clear()
  for _, h in ipairs(self.list) do h.removed = true end
  self.dirty = true
  if not self.running then compact(self) end
end

function Event:Count()
  local n = 0
  for _, h in ipairs(self.list) do if not h.removed then n = n + 1 end end
  return n
end

function Event:Call(...)
  self.running = true
  local list, n = self.list, #self.list
  for i = 1, n do
    local h = list[i]
    if not h.removed then
      local ok, err
      if h.obj ~= nil then
        ok, err = xpcall(h.fn, traceback, h.obj, ...)
      else
        ok, err = xpcall(h.fn, traceback, ...)
      end
      if not ok then host.LogError(tostring(err)) end
    end
  end
  self.running = false
  if self.dirty then compact(self) end
end

-- xpcall with arguments (LuaJIT passes extra arguments through).
FrameEvent = NewEvent("FrameEvent")
LateFrameEvent = NewEvent("LateFrameEvent")
FixedStepEvent = NewEvent("FixedStepEvent")

Time = { deltaTime = 0, time = 0, frameCount = 0, fixedDeltaTime = 1 / 60 }

local events = { Frame = FrameEvent, LateFrame = LateFrameEvent, FixedStep = FixedStepEvent }

local function dispatch(event, dt, t, frame)
  Time.deltaTime, Time.time, Time.frameCount = dt, t, frame
  events[event]:Call()
end

WaitForSeconds = host.WaitForSeconds
WaitForFixedUpdate = host.WaitForFixedUpdate
WaitForEndOfFrame = host.WaitForEndOfFrame
Yield = host.Yield
StopCoroutine = host.StopCoroutine

-- Runs fn as a coroutine at once; its waits resume it on later frames.
function StartCoroutine(fn, ...)
  local co = coroutine.create(fn)
  local ok, err = coroutine.resume(co, ...)
  if not ok then error(traceback(co, err), 2) end
  return co
end

-- A frame routine from a function: fn is called once per frame until it returns a
-- false value. Returns the coroutine, which StopCoroutine stops.
function WrapLuaCoroutine(fn)
  if type(fn) ~= "function" then error("WrapLuaCoroutine expects a function", 2) end
  return StartCoroutine(function()
    while fn() do Yield() end
  end)
end

return dispatch
)lua";

}  // namespace

void InstallCompanion(LuaState& state, engine::Component* runner) {
    lua_State* L = state.L();
    auto waits = std::make_shared<WaitState>();
    waits->runner = engine::Ref<engine::Component>(runner);
    state.data().companion = waits;

    if (luaL_loadbuffer(L, kCompanion, std::strlen(kCompanion), "=companion") != 0) {
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw ScriptError(error);
    }
    lua_newtable(L);
    const luaL_Reg functions[] = {{"WaitForSeconds", WaitForSeconds},
                                  {"WaitForFixedUpdate", WaitForFixedUpdate},
                                  {"WaitForEndOfFrame", WaitForEndOfFrame},
                                  {"Yield", Yield},
                                  {"StopCoroutine", StopCoroutine},
                                  {"LogError", LogError},
                                  {nullptr, nullptr}};
    for (const luaL_Reg* f = functions; f->name != nullptr; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    LuaState::ProtectedCall(L, 1, 1);
    waits->dispatcher = LuaFunction(L, -1);
    lua_pop(L, 1);
}

LuaFunction CompanionDispatcher(LuaState& state) {
    auto* w = static_cast<WaitState*>(state.data().companion.get());
    return w != nullptr ? w->dispatcher : LuaFunction();
}

}  // namespace binding
