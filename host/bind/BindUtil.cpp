// Script registration of Util.
#include <memory>

#include "host/Corvane/LuaManager.h"
#include "host/Corvane/NotiConst.h"
#include "host/Corvane/Util.h"
#include "host/bind/Surface.h"
#include "host/framework/Facade.h"

namespace Corvane {
namespace {

// Util.CallMethod(module, func, ...): the results of module.func(...), or nothing.
int CallMethod(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) {
        binding::RaiseError(L, "invalid arguments to method: Corvane.Util.CallMethod");
    }
    std::string module = lua_tostring(L, 1);
    std::string func = lua_tostring(L, 2);
    std::vector<binding::Value> args;
    for (int i = 3; i <= lua_gettop(L); ++i) {
        args.push_back(binding::ToValue(L, i));
    }
    return Guarded(L, [&] {
        std::optional<std::vector<binding::Value>> results = Util::CallMethod(module, func, args);
        if (!results) {
            return 0;
        }
        for (const binding::Value& v : *results) {
            binding::PushValue(L, v);
        }
        return static_cast<int>(results->size());
    });
}

}  // namespace

void BindUtil(binding::Registry& reg) {
    binding::ClassBuilder<Util>(reg, "Util")
        .Constructor(+[] { return std::make_shared<Util>(); })
        .StaticProperty(
            "DataPath", +[] { return Util::DataPath(); })
        .Static("AppContentPath", &Util::AppContentPath)
        .Static("GetStreamingPath", &Util::GetStreamingPath)
        .Static("GetRelativePath", &Util::GetRelativePath)
        .Static("IsFileInDataPath", &Util::IsFileInDataPath)
        .Static("CheckRuntimeFile", &Util::CheckRuntimeFile)
        .Static("CallMethod", &CallMethod)
        .Static("GetLuaFunction", &Util::GetLuaFunction)
        .Static("ClearMemory", &Util::ClearMemory)
        .Static("GetLuaObjectCount", &Util::GetLuaObjectCount);
}

}  // namespace Corvane
