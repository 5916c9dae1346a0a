// Script registration of the shell: NotiConst, the view and manager bases, AppConst,
// LuaHelper and LuaManager.
#include <memory>

#include <asio/post.hpp>

#include "engine/core/Application.h"
#include "engine/log/Log.h"
#include "host/bind/Surface.h"
#include "host/framework/Base.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"

namespace Corvane {

using binding::ClassBuilder;

void BindGlobalShell(binding::Registry& reg) {
    // Each text is copied into a std::string while the class is being registered, so the constants
    // are fixed from then on.
    ClassBuilder<NotiConst>(reg, "NotiConst")
        .Constructor(+[] { return std::make_shared<NotiConst>(); })
        .Constant("START_UP", std::string(NotiConst::START_UP))
        .Constant("DISPATCH_MESSAGE", std::string(NotiConst::DISPATCH_MESSAGE))
        .Constant("UPDATE_LOADING", std::string(NotiConst::UPDATE_LOADING))
        .Constant("UPDATE_MESSAGE", std::string(NotiConst::UPDATE_MESSAGE))
        .Constant("UPDATE_EXTRACT", std::string(NotiConst::UPDATE_EXTRACT))
        .Constant("UPDATE_DOWNLOAD", std::string(NotiConst::UPDATE_DOWNLOAD))
        .Constant("UPDATE_PROGRESS", std::string(NotiConst::UPDATE_PROGRESS))
        .Constant("UPDATE_FINISH", std::string(NotiConst::UPDATE_FINISH))
        .Constant("UPDATE_TIMEOUT", std::string(NotiConst::UPDATE_TIMEOUT));
    ClassBuilder<View, Base>(reg, "View")
        .Method(
            "OnMessage", +[](View& v, const std::string& name) {
                // A script supplies only the name, and the message is built here on the C++ stack.
                // It ends with this call, so a view must not keep a pointer or reference to it.
                Message m(name);
                v.OnMessage(m);
            });
    ClassBuilder<Base>(reg, "Base");
    ClassBuilder<Manager, Base>(reg, "Manager");
}

// Expands to a readable and writable static property, without the leading dot, so that it can be
// chained: .CORVANE_SETTING(DebugMode) becomes .StaticProperty("DebugMode", getter, setter). Both
// lambdas go straight to the static field, so scripts and C++ see each other's changes. decay_t
// strips const and references from the field's type to give the setter a plain value parameter.
#define CORVANE_SETTING(FIELD)                   \
    StaticProperty(                              \
        #FIELD, +[] { return AppConst::FIELD; }, \
        +[](std::decay_t<decltype(AppConst::FIELD)> v) { AppConst::FIELD = v; })
// Gives no setter, so scripts can only read the field. ConstantValue may be defined below this
// macro because the name is looked up where the macro is expanded, in BindAppConst.
#define CORVANE_CONSTANT(FIELD) \
    StaticProperty(             \
        #FIELD, +[] { return ConstantValue(AppConst::FIELD); })

namespace {
// Text constants cross as strings; flags and numbers as themselves.
std::string ConstantValue(const char* text) {
    // The std::string constructor needs a non-null pointer, so a text constant must not be null.
    return text;
}
// For a text constant both overloads match equally well and the language prefers the non-template
// one, so text becomes a std::string. A bool or a number does not fit const char* and lands here
// with its own type.
template <class T>
T ConstantValue(T value) {
    return value;
}
}  // namespace

void BindAppConst(binding::Registry& reg) {
    // FrameworkRoot and GoMapPath are functions, called afresh on each read, and have no setter.
    ClassBuilder<AppConst>(reg, "AppConst")
        .Constructor(+[] { return std::make_shared<AppConst>(); })
        .CORVANE_SETTING(DebugMode)
        .CORVANE_SETTING(luaDebugMode)
        .CORVANE_SETTING(UpdateMode)
        .CORVANE_SETTING(EditorUpdate)
        .CORVANE_SETTING(LuaByteMode)
        .CORVANE_SETTING(EidtorNotUseBundle)
        .CORVANE_SETTING(UserId)
        .CORVANE_SETTING(EntryHost)
        .CORVANE_SETTING(EntryPort)
        .CORVANE_SETTING(SocketPort)
        .CORVANE_SETTING(SocketAddress)
        .CORVANE_SETTING(HTTPPort)
        .CORVANE_SETTING(AvatarServer)
        .CORVANE_SETTING(PatchServer)
        .CORVANE_SETTING(PatchPath)
        .CORVANE_SETTING(PlatformName)
        .CORVANE_SETTING(Access_info)
        .CORVANE_SETTING(Channel)
        .CORVANE_SETTING(AssetCacheSize)
        .CORVANE_CONSTANT(LuaBundleMode)
        .CORVANE_CONSTANT(AtlasMode)
        .CORVANE_CONSTANT(TimerInterval)
        .CORVANE_CONSTANT(GameFrameRate)
        .CORVANE_CONSTANT(PrefabPath)
        .CORVANE_CONSTANT(HotResourcesPath)
        .CORVANE_CONSTANT(ScenePath)
        .CORVANE_CONSTANT(TexPrefabPath)
        .CORVANE_CONSTANT(AudioPrefabPath)
        .CORVANE_CONSTANT(SoundPath)
        .CORVANE_CONSTANT(AppName)
        .CORVANE_CONSTANT(LuaTempDir)
        .CORVANE_CONSTANT(AppPrefix)
        .CORVANE_CONSTANT(ExtName)
        .CORVANE_CONSTANT(AssetDir)
        .CORVANE_CONSTANT(AssetDir_win)
        .CORVANE_CONSTANT(AssetDir_andorid)
        .CORVANE_CONSTANT(AssetDir_ios)
        .StaticProperty(
            "FrameworkRoot", +[] { return AppConst::FrameworkRoot(); })
        .StaticProperty(
            "GoMapPath", +[] { return AppConst::GoMapPath(); });
}

#undef CORVANE_SETTING
#undef CORVANE_CONSTANT

namespace {

// Asking for the Component base lets one function serve all the manager accessors below. The
// lookup runs on each script call, not at registration, so a manager may be added after the
// bindings are made.
engine::Component* RegisteredManager(const char* name) {
    return AppFacade::Instance().GetManager<engine::Component>(name);
}

// LuaHelper.GetType(name): the class table registered under that full name, or nil.
int GetType(lua_State* L) {
    // Raises a Lua error when the argument is neither a string nor a number. It runs before any
    // std::string exists here, so an error that jumps out skips no destructor.
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "Corvane");
    std::string full = name;
    // "Corvane.X" is looked up in the module, a bare name in the global scope.
    const std::string prefix = "Corvane.";
    // The table test matters because indexing a nil module would raise an error.
    // "Corvane.LuaManager" reads the field "LuaManager", while "PageView" goes to the global
    // lookup. Only the first prefix is cut, so "Corvane.A.B" asks for one field named "A.B".
    if (full.compare(0, prefix.size(), prefix) == 0 && lua_istable(L, -1)) {
        lua_getfield(L, -1, full.substr(prefix.size()).c_str());
    } else {
        lua_getglobal(L, name);
    }
    // A number or function stored under the name is not a class table, so nil is pushed above it
    // and becomes the result.
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
    }
    // Lua takes only the top value as the result and discards the module table and anything else
    // left below it.
    return 1;
}

}  // namespace

// The static accessor class scripts reach the managers through.
struct LuaHelper {};

void BindLuaHelper(binding::Registry& reg) {
    // GetType is a raw Lua function that handles the stack itself; the other entries are typed
    // lambdas.
    ClassBuilder<LuaHelper>(reg, "LuaHelper")
        .Static("GetType", &GetType)
        .Static(
            "GetPanelManager", +[] { return RegisteredManager(ManagerName::Panel); })
        .Static(
            "GetAvatarManager", +[] { return RegisteredManager(ManagerName::Avatar); })
        .Static(
            "GetPaymentManager", +[] { return RegisteredManager(ManagerName::Payment); })
        .Static(
            "GetResManager", +[] { return RegisteredManager(ManagerName::Resource); })
        .Static(
            "GetNetManager", +[] { return RegisteredManager(ManagerName::Network); })
        .Static(
            "GetSoundManager", +[] { return RegisteredManager(ManagerName::Sound); })
        .Static(
            "GetGameManager", +[] { return RegisteredManager(ManagerName::Game); })
        .Static(
            "GetPushManager", +[] { return RegisteredManager(ManagerName::Push); })
        .Static(
            "OnCallLuaFunc",
            +[](binding::LuaBytes buffer, binding::LuaFunction fn) {
                // The callback is optional: without a valid one the length is still logged. The
                // log line comes after the call, unlike in OnJsonCallFunc, where the text is
                // logged first.
                if (fn.IsValid()) {
                    fn.Call(buffer);
                }
                engine::log::Warning("OnCallLuaFunc length:>>" +
                                     std::to_string(buffer.data.size()));
            })
        .Static(
            "OnJsonCallFunc", +[](const std::string& text, binding::LuaFunction fn) {
                engine::log::Warning("OnJsonCallback data:>>" + text + " lenght:>>" +
                                     std::to_string(text.size()));
                if (fn.IsValid()) {
                    fn.Call(text);
                }
            });
}

namespace {

// Reads the stack directly because the number of arguments is open: slot 1 is the manager, slot 2
// the function name, and everything from slot 3 on is passed along.
int CallFunction(lua_State* L) {
    auto* mgr = static_cast<LuaManager*>(binding::ToObject(L, 1, &binding::ClassOf<LuaManager>()));
    // lua_type is stricter than lua_isstring, which would also let a number through as the
    // function name.
    if (mgr == nullptr || lua_type(L, 2) != LUA_TSTRING) {
        // The lines below use mgr and the name unchecked, so they depend on RaiseError not
        // returning.
        binding::RaiseError(L, "invalid arguments to method: Corvane.LuaManager.CallFunction");
    }
    std::string func = lua_tostring(L, 2);
    // The lambda captures mgr and func by reference, so it must run before this function returns.
    return ForwardCall(L, 3, [&](const std::vector<binding::Value>& args) {
        return mgr->CallFunction(func, args);
    });
}

// Closing or rebuilding the state a script is running in happens after the script
// call returns: at the start of the next frame.
void Deferred(LuaManager& mgr, bool restart) {
    // The handler holds a Ref, not a raw pointer, and tests it when it runs, so a manager that is
    // gone by then is skipped.
    engine::Ref<LuaManager> ref(&mgr);
    // asio::post never runs the handler inside the posting call, even on the io thread; dispatch
    // could, and would close the Lua state under the running script.
    asio::post(engine::Application::Instance().io(), [ref, restart] {
        if (LuaManager* m = ref.Get()) {
            restart ? m->Restart() : m->Close();
        }
    });
}

}  // namespace

void BindLuaManager(binding::Registry& reg) {
    // Restart and Close only queue their work, so the script lines after them still run in the old
    // state. CallFunction is the free function above, not the member of the same name.
    ClassBuilder<LuaManager, Manager>(reg, "LuaManager")
        .Method(
            "Restart", +[](LuaManager& m) { Deferred(m, true); })
        .Method("InitStart", &LuaManager::InitStart)
        .Method("InitLuaBundle", &LuaManager::InitLuaBundle)
        .Method("DoFile", &LuaManager::DoFile)
        .Method("CallFunction", &CallFunction)
        .Method("GetFunction", &LuaManager::GetFunction)
        .Method("LuaGC", &LuaManager::LuaGC)
        .Method(
            "Close", +[](LuaManager& m) { Deferred(m, false); });
}

}  // namespace Corvane
