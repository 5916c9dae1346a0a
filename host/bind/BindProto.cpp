// Script registration of Corvane.Proto, the protocol-definition loader.
#include <memory>

#include "host/assets/Proto.h"
#include "host/bind/Surface.h"

namespace Corvane {

// Exposes the protocol file helpers to scripts, mostly by direct pointer. DictContainsAll first
// copies a script table into a native map, and LoadFile wraps its result as LuaBytes.
void BindProto(binding::Registry& reg) {
    binding::ClassBuilder<Proto>(reg, "Proto")
        .Constructor(+[] { return std::make_shared<Proto>(); })
        .StaticProperty(
            "PbPath", +[] { return Proto::PbPath(); })
        .Static("GetAllFiles", &Proto::GetAllFiles)
        .Static("GetFileDependency", &Proto::GetFileDependency)
        .Static(
            "DictContainsAll",
            +[](binding::LuaTable dict, std::vector<std::string> depends) {
                // The dictionary arrives as a script table of name -> boolean.
                std::unordered_map<std::string, bool> map;
                if (lua_State* L = dict.state()) {
                    dict.Push(L);
                    lua_pushnil(L);
                    while (lua_next(L, -2) != 0) {
                        // Number keys are skipped, and lua_tostring never sees one: it would
                        // convert the key in place and confuse lua_next.
                        if (lua_type(L, -2) == LUA_TSTRING) {
                            // Lua truthiness applies: {a = true, b = false, c = 0} stores true,
                            // false and true.
                            map[lua_tostring(L, -2)] = lua_toboolean(L, -1) != 0;
                        }
                        // Drops the value but keeps the key, which lua_next needs to continue.
                        lua_pop(L, 1);
                    }
                    // The last lua_next removed the key, so only the table is left to pop.
                    lua_pop(L, 1);
                }
                return Proto::DictContainsAll(map, depends);
            })
        .Static("GetAllPbFiles", &Proto::GetAllPbFiles)
        .Static(
            "LoadFile",
            +[](const std::string& path) { return binding::LuaBytes{Proto::LoadFile(path)}; });
}

}  // namespace Corvane
