#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "binding/core/LuaState.h"
#include "binding/core/Refs.h"
#include "engine/core/Object.h"

namespace binding {

// What the binding knows of one host class: its script name and its base class.
struct ClassInfo {
    std::string fullName;  // with its module: "Corvane.ResourceManager", or "Crypt"
    const ClassInfo* base = nullptr;
    void* (*toBase)(void*) = nullptr;  // this class's pointer -> its base's pointer
    // Non-null for classes deriving from engine::Object: scripts then see a destroyed
    // object as holding nothing.
    engine::Object* (*asEngineObject)(void*) = nullptr;
    bool registered = false;
    // Set for host objects a script may wait on with Yield (web requests, bundle opens).
    bool (*isDone)(void*) = nullptr;

    // Adjusts `ptr` (pointing at an object of this class) to `target`, one of this
    // class's bases (or itself); nullptr when `target` is not among them.
    void* CastTo(void* ptr, const ClassInfo* target) const;
};

// The registered class whose host type is exactly `type`, or nullptr.
const ClassInfo* FindClass(const std::type_info& type);
void RememberClass(const std::type_info& type, const ClassInfo* cls);

namespace detail {
// Constant-initialised, so reaching it costs no initialisation check (the fast path's
// thunks compare against it on every call).
template <class T>
constinit inline ClassInfo classInfo{};
}  // namespace detail

template <class T>
ClassInfo& ClassOf() {
    return detail::classInfo<T>;
}

// A host object as scripts hold it. `keep` owns (or shares) the object when scripts
// made it or were handed a shared one; engine objects are watched so a destroyed one
// reads as nothing.
struct Box {
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;
    std::shared_ptr<void> keep;
    std::shared_ptr<void> watch;  // a stale-safe reference to the engine object
};

// The payload of a host object's userdata; the magic tells it from other userdata.
constexpr std::uint64_t kBoxMagic = 0xC0A7A0E5B0C5B0C5ull;
struct BoxStorage {
    std::uint64_t magic = kBoxMagic;
    Box box;
};

// Engine objects are watched through stale-safe references (see EngineObjects.cpp).
std::shared_ptr<void> WatchEngineObject(engine::Object* object);
inline bool IsWatchedAlive(const std::shared_ptr<void>& watch) {
    return watch &&
           static_cast<const engine::detail::ObjectControl*>(watch.get())->target != nullptr;
}

// When the value at index is a host object that can be waited on: its completion test.
// `object` receives the object adjusted to the class that declared the test.
bool (*ToAwaitable(lua_State* L, int index, void** object))(void*);

// Looks up the box at `index`; nullptr when the value is not a host object.
Box* ToBox(lua_State* L, int index);
// The object behind the box cast to `cls`, or nullptr when it is of another class
// or has been destroyed.
void* ToObject(lua_State* L, int index, const ClassInfo* cls);
// ToObject for the payload of a userdata known to carry a box (what a class's own
// metatable is set on): the FFI fast path hands over the payload, not the stack slot.
void* ObjectOfPayload(void* payload, const ClassInfo* cls);
// True when the value at index is a box whose object is gone.
bool IsDeadObject(lua_State* L, int index);

// Pushes a host object. Objects already known to this state come back as the same
// script value, so script identity and equality hold.
void PushObject(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<void> keep,
                engine::Object* engineObject);

// The metamethods of every host object: release, identity, text.
int BoxGc(lua_State* L);
int BoxEq(lua_State* L);
int BoxToString(lua_State* L);

// Raises a Lua error with `message` (never returns). Call only after every C++ object
// with a destructor in the calling frame has gone out of scope.
[[noreturn]] void RaiseError(lua_State* L, const std::string& message);

}  // namespace binding
