#pragma once

#include "binding/lua/LuaApi.h"

// The "pb" script module: protocol-buffer schemas, encoding and decoding for scripts.
// Each Lua state that opens it gets its own schema pool, released when the state
// closes. Returns the module table.
extern "C" int luaopen_pb(lua_State* L);
