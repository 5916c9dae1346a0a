#pragma once

// The one place the binding layer includes the Lua C API (LuaJIT's headers).
#include <lua.hpp>

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}
