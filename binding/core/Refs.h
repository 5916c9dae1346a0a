#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "binding/lua/LuaApi.h"

namespace binding {

// Host byte arrays cross to scripts as userdata (length, 0-based byte access,
// conversion to a Lua string); scripts may hand in Lua strings wherever one is taken.
using Bytes = std::vector<std::uint8_t>;

// A Lua string handed back as a Lua string rather than as a host byte array.
struct LuaBytes {
    std::string data;
};

// Shared by every reference into one Lua state; cleared when the state is disposed,
// so references taken from it turn into harmless no-ops.
struct StateToken {
    lua_State* L = nullptr;
};

// A strong reference to a Lua value kept in the state's registry.
class LuaRef {
  public:
    LuaRef() = default;
    // Takes the value at `index` of L's stack (not popped).
    LuaRef(lua_State* L, int index);
    LuaRef(const LuaRef& other);
    LuaRef& operator=(const LuaRef& other);
    LuaRef(LuaRef&& other) noexcept;
    LuaRef& operator=(LuaRef&& other) noexcept;
    ~LuaRef();

    // The state is gone or the reference was never set or has been released.
    bool IsValid() const;
    // The Lua state while the reference is valid, else nullptr.
    lua_State* state() const;
    // Pushes the value (nil when invalid) and returns true when it was valid.
    bool Push(lua_State* L) const;
    void Release();

  private:
    std::shared_ptr<StateToken> token_;
    int ref_ = LUA_NOREF;
};

// A dynamically typed value crossing between host and scripts: nil, boolean, number,
// string, or a reference to any other Lua value (table, function, userdata).
using Value = std::variant<std::monostate, bool, double, std::string, LuaRef>;

Value ToValue(lua_State* L, int index);
// The values on L's stack from `first` to the top.
std::vector<Value> ValuesFrom(lua_State* L, int first);
void PushValue(lua_State* L, const Value& value);

// A Lua table held by the host.
class LuaTable : public LuaRef {
  public:
    using LuaRef::LuaRef;
};

// A script function held by the host: call it with arguments, release it with its
// holder. Calling it after its Lua state was disposed does nothing (and logs a warning).
class LuaFunction : public LuaRef {
  public:
    using LuaRef::LuaRef;

    // Calls the function (defined in Stack.h, which callers include); script errors are thrown as
    // binding::ScriptError carrying the script traceback. Returns every result.
    template <class... A>
    std::vector<Value> Call(A&&... args) const;
    // Same, with a prepared argument list.
    std::vector<Value> CallValues(const std::vector<Value>& args) const;

    // Pushes the function then the arguments; used by Call.
    static std::vector<Value> Invoke(lua_State* L, int nargs);
};

}  // namespace binding
