#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "binding/core/Class.h"
#include "binding/core/Refs.h"

namespace binding {

// Conversions between Lua values and host values. For each host type:
//   Check(L, i)  - may the value at i be passed where this type is taken (overload choice)
//   Get(L, i)    - the converted value (only after Check succeeded)
//   Push(L, v)   - pushes v, one Lua value
template <class T, class Enable = void>
struct Stack;

template <>
struct Stack<bool> {
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
};

// A script number as a fixed-width integer, the way a cast in the script's own terms
// reads it: the fraction is dropped (toward zero) and the whole number wraps to the
// width in two's complement, so -1 taken as an unsigned 16-bit value is 0xFFFF and
// 4294967295 taken as a signed 32-bit value is -1. NaN and infinities give 0.
template <class T>
T WrapToInteger(lua_Number n) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
    if (!std::isfinite(n)) {
        return 0;
    }
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    // fmod is exact, so the remainder keeps every low bit the number has.
    const double r = std::fmod(std::trunc(n), kTwo64);  // in (-2^64, 2^64)
    std::uint64_t bits = 0;
    if (r >= -kTwo63 && r < kTwo63) {
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(r));
    } else if (r > 0) {
        bits = static_cast<std::uint64_t>(r);
    } else {
        bits = static_cast<std::uint64_t>(r + kTwo64);  // exact: both within a factor of 2
    }
    return static_cast<T>(bits);
}

template <class T>
struct Stack<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        const lua_Number n = lua_tonumber(L, i);
        if constexpr (std::is_integral_v<T>) {
            return WrapToInteger<T>(n);
        } else {
            return static_cast<T>(n);
        }
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return static_cast<T>(lua_tointeger(L, i)); }
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
};

template <>
struct Stack<std::string> {
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) {
        size_t len = 0;
        const char* s = lua_tolstring(L, i, &len);
        return std::string(s, len);
    }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Stack<std::string_view> {
    static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string_view Get(lua_State* L, int i) {
        size_t len = 0;
        const char* s = lua_tolstring(L, i, &len);
        return std::string_view(s, len);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Stack<const char*> {
    static void Push(lua_State* L, const char* v) {
        if (v == nullptr) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, v);
        }
    }
};

// Host byte arrays: userdata on the way out; userdata or a Lua string on the way in.
void PushBytes(lua_State* L, const std::uint8_t* data, size_t size);
const Bytes* ToByteArray(lua_State* L, int i);

template <>
struct Stack<Bytes> {
    static bool Check(lua_State* L, int i) {
        return lua_type(L, i) == LUA_TSTRING || ToByteArray(L, i) != nullptr;
    }
    static Bytes Get(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, i, &len);
            return Bytes(reinterpret_cast<const std::uint8_t*>(s),
                         reinterpret_cast<const std::uint8_t*>(s) + len);
        }
        return *ToByteArray(L, i);
    }
    static void Push(lua_State* L, const Bytes& v) { PushBytes(L, v.data(), v.size()); }
};

template <>
struct Stack<LuaBytes> {
    static bool Check(lua_State* L, int i) { return Stack<Bytes>::Check(L, i); }
    static LuaBytes Get(lua_State* L, int i) {
        if (lua_type(L, i) == LUA_TSTRING) {
            return LuaBytes{Stack<std::string>::Get(L, i)};
        }
        const Bytes* b = ToByteArray(L, i);
        return LuaBytes{std::string(b->begin(), b->end())};
    }
    static void Push(lua_State* L, const LuaBytes& v) {
        lua_pushlstring(L, v.data.data(), v.data.size());
    }
};

template <>
struct Stack<Value> {
    static bool Check(lua_State*, int) { return true; }
    static Value Get(lua_State* L, int i) { return ToValue(L, i); }
    static void Push(lua_State* L, const Value& v) { PushValue(L, v); }
};

// Script functions: a function, or nil for "no callback".
template <>
struct Stack<LuaFunction> {
    static bool Check(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnil(L, i); }
    static LuaFunction Get(lua_State* L, int i) { return LuaFunction(L, i); }
    static void Push(lua_State* L, const LuaFunction& v) { v.Push(L); }
};

template <>
struct Stack<LuaTable> {
    static bool Check(lua_State* L, int i) { return lua_istable(L, i) || lua_isnil(L, i); }
    static LuaTable Get(lua_State* L, int i) { return LuaTable(L, i); }
    static void Push(lua_State* L, const LuaTable& v) { v.Push(L); }
};

// A script function wrapped as a host delegate: calling it calls the script function
// with the delegate's arguments (a no-op once the script state is gone).
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    static bool Check(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnil(L, i); }
    static std::function<R(A...)> Get(lua_State* L, int i);
};

template <class T>
struct Stack<std::optional<T>> {
    static bool Check(lua_State* L, int i) {
        return lua_isnoneornil(L, i) || Stack<T>::Check(L, i);
    }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) {
            return std::nullopt;
        }
        return Stack<T>::Get(L, i);
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v) {
            Stack<T>::Push(L, *v);
        } else {
            lua_pushnil(L);
        }
    }
};

// Arrays cross as 1-based Lua sequences.
template <class T>
struct Stack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    static bool Check(lua_State* L, int i) { return lua_istable(L, i); }
    static std::vector<T> Get(lua_State* L, int i);
    static void Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            Stack<T>::Push(L, v[k]);
            lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
    }
};

// Registered host classes, by pointer (nil for none) or shared pointer.
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
    static bool Check(lua_State* L, int i) {
        return lua_isnil(L, i) || ToObject(L, i, &ClassOf<std::remove_const_t<T>>()) != nullptr;
    }
    static T* Get(lua_State* L, int i) {
        return static_cast<T*>(ToObject(L, i, &ClassOf<std::remove_const_t<T>>()));
    }
    static void Push(lua_State* L, T* v);
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    static void Push(lua_State* L, const std::shared_ptr<T>& v);
};

// --- Implementation details of the templates above ---

template <class T>
const ClassInfo* DynamicClass(T* v, void*& ptr) {
    using U = std::remove_const_t<T>;
    if constexpr (std::is_polymorphic_v<T>) {
        // Scripts see the object as its own registered class when it has one.
        if (const ClassInfo* cls = FindClass(typeid(*v))) {
            ptr = dynamic_cast<void*>(const_cast<U*>(v));
            return cls;
        }
    }
    ptr = const_cast<U*>(v);
    return &ClassOf<U>();
}

template <class T>
engine::Object* EngineObjectOf(T* v) {
    if constexpr (std::is_base_of_v<engine::Object, T>) {
        return const_cast<engine::Object*>(static_cast<const engine::Object*>(v));
    } else {
        return nullptr;
    }
}

template <class T>
void Stack<T*, std::enable_if_t<std::is_class_v<T>>>::Push(lua_State* L, T* v) {
    if (v == nullptr) {
        lua_pushnil(L);
        return;
    }
    void* ptr = nullptr;
    const ClassInfo* cls = DynamicClass(v, ptr);
    PushObject(L, cls, ptr, nullptr, EngineObjectOf(v));
}

template <class T>
void Stack<std::shared_ptr<T>>::Push(lua_State* L, const std::shared_ptr<T>& v) {
    if (!v) {
        lua_pushnil(L);
        return;
    }
    void* ptr = nullptr;
    const ClassInfo* cls = DynamicClass(v.get(), ptr);
    PushObject(L, cls, ptr, std::const_pointer_cast<std::remove_const_t<T>>(v),
               EngineObjectOf(v.get()));
}

template <class T>
std::vector<T> Stack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>>::Get(
    lua_State* L, int i) {
    std::vector<T> out;
    int n = static_cast<int>(lua_objlen(L, i));
    out.reserve(n);
    for (int k = 1; k <= n; ++k) {
        lua_rawgeti(L, i, k);
        if (Stack<T>::Check(L, -1)) {
            out.push_back(Stack<T>::Get(L, -1));
        }
        lua_pop(L, 1);
    }
    return out;
}

template <class R, class... A>
std::function<R(A...)> Stack<std::function<R(A...)>>::Get(lua_State* L, int i) {
    if (!lua_isfunction(L, i)) {
        return {};
    }
    auto fn = std::make_shared<LuaFunction>(L, i);
    return [fn](A... args) -> R {
        lua_State* S = fn->state();
        if (S == nullptr) {
            if constexpr (!std::is_void_v<R>) {
                return R{};
            } else {
                return;
            }
        }
        fn->Push(S);
        (Stack<std::decay_t<A>>::Push(S, args), ...);
        std::vector<Value> results = LuaFunction::Invoke(S, static_cast<int>(sizeof...(A)));
        if constexpr (!std::is_void_v<R>) {
            if (results.empty()) {
                return R{};
            }
            PushValue(S, results[0]);
            R r = Stack<R>::Check(S, -1) ? Stack<R>::Get(S, -1) : R{};
            lua_pop(S, 1);
            return r;
        }
    };
}

template <class... A>
std::vector<Value> LuaFunction::Call(A&&... args) const {
    lua_State* L = state();
    if (L == nullptr) {
        return CallValues({});
    }
    Push(L);
    (Stack<std::decay_t<A>>::Push(L, args), ...);
    return Invoke(L, static_cast<int>(sizeof...(A)));
}

}  // namespace binding
