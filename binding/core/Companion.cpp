#include "binding/core/Companion.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "binding/core/Class.h"
#include "binding/core/LuaState.h"
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/log/Log.h"

namespace binding {
namespace {

constexpr double kTimeEpsilon = 1e-9;

// One waiting script coroutine; `serial` tells its current wait from one it has left
// (stopped, or resumed by the script itself and waiting again).
struct Waiter {
    lua_State* co = nullptr;
    std::uint64_t serial = 0;
    std::int64_t waitFrame = 0;
    double deadline = 0.0;
    bool (*isDone)(void*) = nullptr;  // Yield(obj): the object's completion test
    void* object = nullptr;
    int keepRef = LUA_NOREF;  // keeps the waited-on object alive
};

bool SleeperAfter(const Waiter& a, const Waiter& b) {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.serial > b.serial;
}

struct WaitQueue;
enum class WaitKind { Frame, EndOfFrame, FixedStep };

// Which script coroutines wait, and on whose component. A waiting coroutine is anchored
// by a registry reference held in `waiting`; the reference is kept while the coroutine
// runs from one wait into the next, so a coroutine waiting every frame costs no
// reference churn.
struct WaitState {
    struct Entry {
        std::uint64_t serial = 0;  // 0: resumed, not waiting (yet)
        int ref = LUA_NOREF;
    };
    engine::Ref<engine::Component> runner;
    std::shared_ptr<StateToken> token;
    std::weak_ptr<WaitQueue> queues[3];
    absl::flat_hash_map<const lua_State*, Entry> waiting;
    std::uint64_t nextSerial = 1;
    LuaFunction dispatcher;

    // Drops the coroutine's anchor unless it waits again.
    void ReleaseIdle(const lua_State* co) {
        auto it = waiting.find(co);
        if (it != waiting.end() && it->second.serial == 0) {
            if (token->L != nullptr) {
                luaL_unref(token->L, LUA_REGISTRYINDEX, it->second.ref);
            }
            waiting.erase(it);
        }
    }
};

// The waits of one kind, resumed in batches by one frame routine on the runner. The
// routine's frame owns the queue, so stopping the routine (the runner deactivated or
// destroyed) releases every coroutine waiting in it.
struct WaitQueue {
    std::shared_ptr<WaitState> state;
    std::vector<Waiter> next;      // waits for the next pass, in the order they began
    std::vector<Waiter> batch;     // the pass being run
    std::vector<Waiter> sleepers;  // WaitForSeconds: a min-heap on (deadline, serial)
    std::vector<Waiter> polled;    // Yield(obj)
    engine::RoutineHandle pump;

    explicit WaitQueue(std::shared_ptr<WaitState> s) : state(std::move(s)) {}
    WaitQueue(const WaitQueue&) = delete;
    WaitQueue& operator=(const WaitQueue&) = delete;
    ~WaitQueue() {
        for (auto* list : {&next, &batch, &sleepers, &polled}) {
            for (Waiter& w : *list) {
                Drop(w);
            }
        }
    }

    bool empty() const {
        return next.empty() && batch.empty() && sleepers.empty() && polled.empty();
    }
    // The waiter leaves the queue without being resumed.
    void Drop(Waiter& w) {
        lua_State* L = state->token->L;
        if (L != nullptr) {
            luaL_unref(L, LUA_REGISTRYINDEX, w.keepRef);
            auto it = state->waiting.find(w.co);
            if (it != state->waiting.end() && it->second.serial == w.serial) {
                luaL_unref(L, LUA_REGISTRYINDEX, it->second.ref);
                state->waiting.erase(it);
            }
        }
        w.keepRef = LUA_NOREF;
    }
};

WaitState* Waits(lua_State* L) {
    return static_cast<WaitState*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Resumes a waiting script coroutine if it is still in this wait; its errors are logged
// with their traceback.
void Resume(WaitQueue& q, Waiter& waiter) {
    WaitState& w = *q.state;
    lua_State* L = w.token->L;
    auto it = w.waiting.find(waiter.co);
    if (L == nullptr || it == w.waiting.end() || it->second.serial != waiter.serial) {
        q.Drop(waiter);
        return;
    }
    it->second.serial = 0;  // still anchored while it runs
    if (waiter.keepRef != LUA_NOREF) {
        luaL_unref(L, LUA_REGISTRYINDEX, std::exchange(waiter.keepRef, LUA_NOREF));
    }
    lua_State* co = waiter.co;
    int status = lua_resume(co, 0);
    if (status != 0 && status != LUA_YIELD) {
        const char* msg = lua_tostring(co, -1);
        luaL_traceback(L, co, msg != nullptr ? msg : "(error object is not a string)", 0);
        engine::log::Error(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_settop(co, 0);
    }
    w.ReleaseIdle(co);
}

bool Current(const WaitQueue& q, const Waiter& waiter) {
    auto it = q.state->waiting.find(waiter.co);
    return it != q.state->waiting.end() && it->second.serial == waiter.serial;
}

// One pass of a queue: every waiter that is due is resumed once, in the order the waits
// began (a wait for an object is checked at its turn); waits begun during the pass belong
// to the next one. Stops early when the pump is stopped meanwhile (its frame then releases
// what is left).
void RunPass(WaitQueue& q, bool frameWaits) {
    engine::Application& app = engine::Application::Instance();
    const std::int64_t frame = app.frameCount();
    auto stopped = [&q] { return !q.pump.IsRunning() || q.state->token->L == nullptr; };
    if (stopped()) {
        return;
    }
    std::vector<Waiter>& batch = q.batch;
    std::vector<Waiter> laterNext;    // began in this frame's hooks: the next frame
    std::vector<Waiter> laterPolled;  // objects not done yet
    for (Waiter& waiter : q.next) {
        (frameWaits && waiter.waitFrame >= frame ? laterNext : batch).push_back(waiter);
    }
    q.next.clear();
    if (frameWaits) {
        const double now = app.time();
        std::vector<Waiter> early;  // due, but began in this very frame
        const std::size_t fromNext = batch.size();
        while (!q.sleepers.empty() && q.sleepers.front().deadline <= now + kTimeEpsilon) {
            std::pop_heap(q.sleepers.begin(), q.sleepers.end(), SleeperAfter);
            Waiter& waiter = q.sleepers.back();
            if (!Current(q, waiter)) {
                q.Drop(waiter);
            } else {
                (waiter.waitFrame >= frame ? early : batch).push_back(waiter);
            }
            q.sleepers.pop_back();
        }
        for (const Waiter& waiter : early) {
            q.sleepers.push_back(waiter);
            std::push_heap(q.sleepers.begin(), q.sleepers.end(), SleeperAfter);
        }
        const bool mixed =
            (fromNext > 0 && batch.size() > fromNext) || (!batch.empty() && !q.polled.empty());
        batch.insert(batch.end(), q.polled.begin(), q.polled.end());
        q.polled.clear();
        if (mixed) {
            std::sort(batch.begin(), batch.end(),
                      [](const Waiter& a, const Waiter& b) { return a.serial < b.serial; });
        }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Waiter& waiter = batch[i];
        if (waiter.isDone != nullptr && Current(q, waiter) && !waiter.isDone(waiter.object)) {
            laterPolled.push_back(waiter);
            continue;
        }
        Resume(q, waiter);
        if (stopped()) {
            // What is left goes with the queue.
            batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            batch.insert(batch.end(), laterNext.begin(), laterNext.end());
            batch.insert(batch.end(), laterPolled.begin(), laterPolled.end());
            return;
        }
    }
    batch.clear();
    // Those that go on waiting come before the waits begun during the pass.
    if (!laterNext.empty()) {
        laterNext.insert(laterNext.end(), q.next.begin(), q.next.end());
        q.next.swap(laterNext);
    }
    if (!laterPolled.empty()) {
        laterPolled.insert(laterPolled.end(), q.polled.begin(), q.polled.end());
        q.polled.swap(laterPolled);
    }
}

// The frame routine that carries one kind of script wait while any is queued.
engine::Routine Pump(std::shared_ptr<WaitQueue> q, WaitKind kind) {
    while (!q->empty() && q->state->token->L != nullptr) {
        switch (kind) {
            case WaitKind::Frame:
                co_await engine::NextFrame{};
                break;
            case WaitKind::EndOfFrame:
                co_await engine::EndOfFrame{};
                break;
            case WaitKind::FixedStep:
                co_await engine::WaitFixedStep{};
                break;
        }
        RunPass(*q, kind == WaitKind::Frame);
    }
}

// Queues the calling script coroutine L in the queue of `kind`, starting the queue's
// frame routine when none runs; false when the runner cannot start one.
template <class Place>
bool Enqueue(lua_State* L, WaitState& w, engine::Component& runner, WaitKind kind, Place& place) {
    engine::Application& app = engine::Application::Instance();
    Waiter waiter;
    waiter.co = L;
    waiter.serial = w.nextSerial++;
    waiter.waitFrame = app.inFrame() ? app.frameCount() : app.frameCount() - 1;
    std::weak_ptr<WaitQueue>& slot = w.queues[static_cast<int>(kind)];
    std::shared_ptr<WaitQueue> q = slot.lock();
    if (q && q->pump.IsRunning()) {
        place(*q, waiter);
    } else {
        auto self = std::static_pointer_cast<WaitState>(StateData::Of(L)->companion);
        q = std::make_shared<WaitQueue>(std::move(self));
        place(*q, waiter);
        q->pump = runner.StartRoutine(Pump(q, kind));
        if (!q->pump.IsRunning()) {
            return false;  // the queue, with the waiter, goes
        }
        slot = q;
    }
    WaitState::Entry& entry = w.waiting[L];
    if (entry.ref == LUA_NOREF) {
        lua_pushthread(L);
        entry.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    entry.serial = waiter.serial;
    return true;
}

// Suspends the calling script coroutine until the wait of `kind` (as `place` records it)
// is over.
template <class Place>
int YieldIn(lua_State* L, const char* name, WaitKind kind, Place place) {
    WaitState* w = Waits(L);
    if (lua_pushthread(L) == 1) {
        lua_pop(L, 1);
        return luaL_error(L, "%s must be called inside a coroutine", name);
    }
    lua_pop(L, 1);
    engine::Component* runner = w->runner.Get();
    if (runner == nullptr) {
        return luaL_error(L, "%s: no component runs script waits", name);
    }
    if (!Enqueue(L, *w, *runner, kind, place)) {
        return luaL_error(L, "%s: the component that runs script waits is not active", name);
    }
    return lua_yield(L, 0);
}

int WaitForSeconds(lua_State* L) {
    const double seconds = luaL_checknumber(L, 1);
    const double now = engine::Application::Instance().time();
    return YieldIn(L, "WaitForSeconds", WaitKind::Frame, [&](WaitQueue& q, Waiter& waiter) {
        waiter.deadline = now + seconds;
        q.sleepers.push_back(waiter);
        std::push_heap(q.sleepers.begin(), q.sleepers.end(), SleeperAfter);
    });
}

int WaitForFixedUpdate(lua_State* L) {
    return YieldIn(L, "WaitForFixedUpdate", WaitKind::FixedStep,
                   [](WaitQueue& q, Waiter& waiter) { q.next.push_back(waiter); });
}

int WaitForEndOfFrame(lua_State* L) {
    return YieldIn(L, "WaitForEndOfFrame", WaitKind::EndOfFrame,
                   [](WaitQueue& q, Waiter& waiter) { q.next.push_back(waiter); });
}

// Yield(): the next frame. Yield(obj) with a host object that can be waited on (a web
// request, a bundle open): until it is done; at once when it already is.
int Yield(lua_State* L) {
    void* object = nullptr;
    if (bool (*isDone)(void*) = ToAwaitable(L, 1, &object)) {
        if (isDone(object)) {
            return 0;
        }
        return YieldIn(L, "Yield", WaitKind::Frame, [&](WaitQueue& q, Waiter& waiter) {
            waiter.isDone = isDone;
            waiter.object = object;
            lua_pushvalue(L, 1);  // the object stays alive while waited on
            waiter.keepRef = luaL_ref(L, LUA_REGISTRYINDEX);
            q.polled.push_back(waiter);
        });
    }
    return YieldIn(L, "Yield", WaitKind::Frame,
                   [](WaitQueue& q, Waiter& waiter) { q.next.push_back(waiter); });
}

// Ends the coroutine's wait: that wait no longer resumes it (its queue drops the entry
// when it comes to it).
int StopCoroutine(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    if (co == nullptr) {
        return luaL_error(L, "StopCoroutine expects a coroutine");
    }
    WaitState* w = Waits(L);
    auto it = w->waiting.find(co);
    if (it != w->waiting.end() && it->second.serial != 0) {
        it->second.serial = 0;
        w->ReleaseIdle(co);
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

-- Waits n frames (at least one): what script-driven UI tests do between input events.
function WaitForFrames(n)
  for _ = 1, math.max(1, math.floor(tonumber(n) or 1)) do Yield() end
end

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
    waits->token = state.data().token;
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
        lua_pushlightuserdata(L, waits.get());  // the state's waits, kept by StateData
        lua_pushcclosure(L, f->func, 1);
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
