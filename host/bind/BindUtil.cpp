// Script registration of Util.
#include <memory>
#include <stdexcept>

#include "binding/core/Values.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Camera.h"
#include "engine/tween/TweenCallback.h"
#include "engine/ui/LayoutRect.h"
#include "host/bind/Surface.h"
#include "host/content/Md5.h"
#include "host/framework/Facade.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"
#include "host/shell/WebRequestHandle.h"

namespace Corvane {
namespace {

// Util.CallMethod(module, func, ...): the results of module.func(...), or nothing.
int CallMethod(lua_State* L) {
    // lua_type is strict where lua_isstring would also accept a number. The check stands before
    // the first std::string because a Lua error may leave by longjmp, which runs no destructors.
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING) {
        binding::RaiseError(L, "invalid arguments to method: Corvane.Util.CallMethod");
    }
    // lua_tostring returns memory owned by Lua, so both names are copied. The copy ends at the
    // first NUL byte.
    std::string module = lua_tostring(L, 1);
    std::string func = lua_tostring(L, 2);
    // Arguments from index 3 on are forwarded: CallMethod("shop", "open", 5, true) passes 5 and
    // true. Capturing by reference is fine here because ForwardCall runs the lambda before it
    // returns.
    return ForwardCall(L, 3, [&](const std::vector<binding::Value>& args) {
        return Util::CallMethod(module, func, args);
    });
}

// Util.GetDateTime(unix): a table with the local date and time of that instant.
int GetDateTime(lua_State* L) {
    // Exactly one argument of type number is accepted; a numeric string such as "5" is refused, as
    // is a second argument.
    if (lua_type(L, 1) != LUA_TNUMBER || lua_gettop(L) != 1) {
        binding::RaiseError(L, "invalid arguments to method: Corvane.Util.GetDateTime");
    }
    const double unix = lua_tonumber(L, 1);
    Util::DateTime t;
    // Only the conversion runs under Guarded, so a host exception becomes a Lua error before any
    // table is built. The result travels through `t`; the 0 is there because Guarded expects a
    // count and is ignored here.
    Guarded(L, [&] {
        t = Util::GetDateTime(unix);
        return 0;
    });
    const std::pair<const char*, int> fields[] = {
        {"Year", t.year},
        {"Month", t.month},
        {"Day", t.day},
        {"Hour", t.hour},
        {"Minute", t.minute},
        {"Second", t.second},
        {"Millisecond", t.millisecond},
        {"DayOfWeek", t.dayOfWeek},
        {"DayOfYear", t.dayOfYear},
    };
    // Reserves no array slots and one hash slot for each field. Taking the size from the array
    // keeps the two in step when a field is added.
    lua_createtable(L, 0, static_cast<int>(std::size(fields)));
    for (const auto& [name, value] : fields) {
        lua_pushinteger(L, value);
        // lua_setfield pops the value, which leaves the table on top again for the next field and
        // finally as the single result.
        lua_setfield(L, -2, name);
    }
    return 1;
}

// A component argument scripts passed as nil (or that has been destroyed).
template <class T>
const T& Need(const T* object, const char* op, const char* what) {
    // Throws for null, so the callers below can pass a reference on to Util. The operation and
    // argument names build the message, for example "Click3DObject: the camera is nil or
    // destroyed".
    if (object == nullptr) {
        throw std::invalid_argument(std::string(op) + ": the " + what + " is nil or destroyed");
    }
    return *object;
}

// Wraps an engine request in the class scripts work with. Both calls that start a request and
// return it, CreateHostWWW and PostWWWHeader, go through here, so scripts get the same kind of
// object from either.
std::shared_ptr<WebRequestHandle> Handle(std::shared_ptr<engine::WebRequest> request) {
    return std::make_shared<WebRequestHandle>(std::move(request));
}

}  // namespace

// Three kinds of function are registered here. Plain Util functions have their arguments converted
// by the binding, and lambdas adapt a signature first. CallMethod, GetDateTime and
// UtilGetIdfaOrImei take the lua_State themselves, so they must check their own arguments and
// return their number of results. The first two names mean the functions above, not the Util
// members they call.
void BindUtil(binding::Registry& reg) {
    binding::ClassBuilder<Util>(reg, "Util")
        .Constructor(+[] { return std::make_shared<Util>(); })
        .HotStatic("Int", &Util::Int)
        .HotStatic("Float", &Util::Float)
        .Static("Long", &Util::Long)
        .HotStatic(
            "Random", +[](double min, double max) { return Util::Random(min, max); })
        .Static("Uid", &Util::Uid)
        .Static(
            "WorldPosInRect",
            +[](engine::Vec2 pos, engine::LayoutRect* rect) {
                // The pointer comes from the script and may be null, so Need tests it before it is
                // dereferenced for the call.
                return Util::WorldPosInRect(pos, Need(rect, "WorldPosInRect", "rectangle"));
            })
        .Static(
            "WorldPosInRectRotated",
            +[](engine::Vec2 pos, engine::LayoutRect* rect) {
                return Util::WorldPosInRectRotated(
                    pos, Need(rect, "WorldPosInRectRotated", "rectangle"));
            })
        .Static(
            "Click3DObject",
            +[](engine::Vec2 screenPos, engine::Camera* camera, float distance) {
                // Need is evaluated before the call, so Util::Click3DObject does not run at all
                // without a camera.
                return Util::Click3DObject(screenPos, Need(camera, "Click3DObject", "camera"),
                                           distance);
            })
        .Static("GetMilliSeconds", &Util::GetMilliSeconds)
        .Static("GetSkynetSeconds", &Util::GetSkynetSeconds)
        .Static("GetUnixTime", &Util::GetUnixTime)
        .Static("GetDateTime", &GetDateTime)
        .Static("ShakeScreen", &Util::ShakeScreen)
        .Static(
            "md5", +[](const std::string& text) { return Md5Text(text); })
        .Static(
            "md5file", +[](const std::string& path) { return Md5File(path); })
        .Static("ClearMemory", &Util::ClearMemory)
        .Static(
            "CreateHostWWW",
            +[](const std::string& url, const std::string& ip) {
                return Handle(Util::CreateHostWWW(url, ip));
            })
        .Static("GetRelativePath", &Util::GetRelativePath)
        .Static("IsFileInDataPath", &Util::IsFileInDataPath)
        .Static("GetStreamingPath", &Util::GetStreamingPath)
        .Static("GetFileText", &Util::GetFileText)
        .Static("GetLuaObjectCount", &Util::GetLuaObjectCount)
        .Static("AppContentPath", &Util::AppContentPath)
        .Static("Log", &Util::Log)
        .Static("LogWarning", &Util::LogWarning)
        .Static("LogError", &Util::LogError)
        .Static("CheckRuntimeFile", &Util::CheckRuntimeFile)
        .Static("CallMethod", &CallMethod)
        .Static("GetLuaFunction", &Util::GetLuaFunction)
        .Static("CheckEnvironment", &Util::CheckEnvironment)
        .Static("GetAddressIP", &Util::GetAddressIP)
        .Static("GetMacAddress", &Util::GetMacAddress)
        .Static("GetDeviceType", &Util::GetDeviceType)
        .Static("GenTweenCallback", &GenTweenCallback)
        .Static("GetOperatingSystem", &Util::GetOperatingSystem)
        .Static("GetDeviceUniqueIdentifier", &Util::GetDeviceUniqueIdentifier)
        .Static("GetSystemVersion", &Util::GetSystemVersion)
        .Static("BeginWWWHeader", &Util::BeginWWWHeader)
        .Static("PushWWWHeader", &Util::PushWWWHeader)
        .Static(
            "PostWWWHeader",
            +[](const std::string& url, const std::string& json) {
                return Handle(Util::PostWWWHeader(url, json));
            })
        .Static("GetIdfa", &Util::GetIdfa)
        .Static("GetIdfaOrImei", &UtilGetIdfaOrImei)
        .StaticProperty(
            "DataPath", +[] { return Util::DataPath(); })
        .StaticProperty("NetAvailable", &Util::NetAvailable)
        .StaticProperty("IsWifi", &Util::IsWifi);
}

}  // namespace Corvane
