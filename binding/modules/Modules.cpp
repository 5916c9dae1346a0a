#include "binding/modules/Modules.h"

#include "binding/modules/pb/Pb.h"

namespace binding {
namespace {

// Opens one module the way require would: runs its opener with the module name and
// records the result in package.loaded and, for the global ones, in the globals.
void Open(lua_State* L, const char* name, lua_CFunction opener, bool global) {
    lua_pushcfunction(L, opener);
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
    if (global) {
        lua_setglobal(L, name);
    } else {
        lua_pop(L, 1);
    }
}

int OpenBit(lua_State* L) {
    // The JIT's built-in bit library is the one scripts use; luaL_openlibs opened it.
    lua_getglobal(L, "bit");
    return 1;
}

}  // namespace

void OpenHostModules(lua_State* L) {
    Open(L, "pb", luaopen_pb, false);
    Open(L, "lpeg", luaopen_lpeg, true);
    Open(L, "bit", OpenBit, true);
    Open(L, "cjson", luaopen_cjson, false);
    Open(L, "cjson.safe", luaopen_cjson_safe, false);
    lua_settop(L, 0);
}

}  // namespace binding
