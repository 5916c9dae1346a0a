#pragma once

// The engine's value types as scripts see them: tables with number fields and a
// metatable of their type (Vector2 {x, y}, Vector3 {x, y, z}, Color {r, g, b, a},
// Rect {x, y, width, height}), made with Vector3.New(x, y, z) and the like and supporting
// arithmetic, == and tostring. Any table with the numeric fields is taken where a value
// type is expected (a missing z reads as 0, a missing alpha as 1), so scripts may pass
// plain tables too.
#include "binding/core/Stack.h"
#include "engine/math/Vector.h"

namespace binding {

// Defines the value-type classes in the global scope; part of opening a state.
void OpenValueTypes(lua_State* L);

namespace values {
bool HasNumbers(lua_State* L, int index, std::initializer_list<const char*> required,
                std::initializer_list<const char*> optional = {});
float Number(lua_State* L, int index, const char* name, float missing = 0);
// Pushes a new table with the given fields and the metatable registered under `type`
// ("corvane.value.Vector3" and the like).
void PushValue(lua_State* L, const char* type,
               std::initializer_list<std::pair<const char*, float>> fields);
}  // namespace values

template <>
struct Stack<engine::Vec2> {
    static bool Check(lua_State* L, int i) { return values::HasNumbers(L, i, {"x", "y"}); }
    static engine::Vec2 Get(lua_State* L, int i) {
        return {values::Number(L, i, "x"), values::Number(L, i, "y")};
    }
    static void Push(lua_State* L, engine::Vec2 v) {
        values::PushValue(L, "corvane.value.Vector2", {{"x", v.x}, {"y", v.y}});
    }
};

template <>
struct Stack<engine::Vec3> {
    static bool Check(lua_State* L, int i) { return values::HasNumbers(L, i, {"x", "y"}, {"z"}); }
    static engine::Vec3 Get(lua_State* L, int i) {
        return {values::Number(L, i, "x"), values::Number(L, i, "y"), values::Number(L, i, "z")};
    }
    static void Push(lua_State* L, engine::Vec3 v) {
        values::PushValue(L, "corvane.value.Vector3", {{"x", v.x}, {"y", v.y}, {"z", v.z}});
    }
};

template <>
struct Stack<engine::Color> {
    static bool Check(lua_State* L, int i) {
        return values::HasNumbers(L, i, {"r", "g", "b"}, {"a"});
    }
    static engine::Color Get(lua_State* L, int i) {
        return {values::Number(L, i, "r"), values::Number(L, i, "g"), values::Number(L, i, "b"),
                values::Number(L, i, "a", 1)};
    }
    static void Push(lua_State* L, engine::Color c) {
        values::PushValue(L, "corvane.value.Color",
                          {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
    }
};

template <>
struct Stack<engine::Rect> {
    static bool Check(lua_State* L, int i) {
        return values::HasNumbers(L, i, {"x", "y", "width", "height"});
    }
    static engine::Rect Get(lua_State* L, int i) {
        return {values::Number(L, i, "x"), values::Number(L, i, "y"), values::Number(L, i, "width"),
                values::Number(L, i, "height")};
    }
    static void Push(lua_State* L, engine::Rect r) {
        values::PushValue(L, "corvane.value.Rect",
                          {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    }
};

}  // namespace binding
