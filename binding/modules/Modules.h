#pragma once

#include "binding/lua/LuaApi.h"

namespace binding {

// Opens the script modules every state has, in order: "pb", "lpeg", "bit", then
// "cjson" and "cjson.safe" stored in package.loaded.
void OpenHostModules(lua_State* L);

}  // namespace binding
