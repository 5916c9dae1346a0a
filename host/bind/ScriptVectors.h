#pragma once

// How the engine's vectors cross to scripts: as plain tables with number fields x, y
// (and z). Scripts may pass any table with numeric x and y; a missing z reads as 0, so a
// 2D point is taken where a 3D one is expected. Include this before registering a
// member that takes or returns a vector.
#include "binding/core/Stack.h"
#include "engine/math/Vector.h"
#include "engine/ui/LayoutRect.h"

namespace binding {
namespace vectors {

inline bool FieldIsNumber(lua_State* L, int index, const char* name) {
    lua_getfield(L, index, name);
    const bool ok = lua_type(L, -1) == LUA_TNUMBER;
    lua_pop(L, 1);
    return ok;
}

inline bool FieldIsNumberOrNil(lua_State* L, int index, const char* name) {
    lua_getfield(L, index, name);
    const bool ok = lua_type(L, -1) == LUA_TNUMBER || lua_isnil(L, -1);
    lua_pop(L, 1);
    return ok;
}

inline float Field(lua_State* L, int index, const char* name) {
    lua_getfield(L, index, name);
    const auto v = static_cast<float>(lua_tonumber(L, -1));  // nil reads as 0
    lua_pop(L, 1);
    return v;
}

inline void SetField(lua_State* L, const char* name, float v) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, name);
}

}  // namespace vectors

template <>
struct Stack<engine::Vec2> {
    static bool Check(lua_State* L, int i) {
        return lua_istable(L, i) && vectors::FieldIsNumber(L, i, "x") &&
               vectors::FieldIsNumber(L, i, "y");
    }
    static engine::Vec2 Get(lua_State* L, int i) {
        return {vectors::Field(L, i, "x"), vectors::Field(L, i, "y")};
    }
    static void Push(lua_State* L, engine::Vec2 v) {
        lua_createtable(L, 0, 2);
        vectors::SetField(L, "x", v.x);
        vectors::SetField(L, "y", v.y);
    }
};

template <>
struct Stack<engine::Vec3> {
    static bool Check(lua_State* L, int i) {
        return Stack<engine::Vec2>::Check(L, i) && vectors::FieldIsNumberOrNil(L, i, "z");
    }
    static engine::Vec3 Get(lua_State* L, int i) {
        return {vectors::Field(L, i, "x"), vectors::Field(L, i, "y"), vectors::Field(L, i, "z")};
    }
    static void Push(lua_State* L, engine::Vec3 v) {
        lua_createtable(L, 0, 3);
        vectors::SetField(L, "x", v.x);
        vectors::SetField(L, "y", v.y);
        vectors::SetField(L, "z", v.z);
    }
};

}  // namespace binding
