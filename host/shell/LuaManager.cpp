/*
 * Manages the life of the Lua state and its script loader. BuildState creates both and binds the
 * host's functions; InitStart then sets the search paths, opens the bundles, runs the main script
 * and attaches the looper, in that order. Close takes it all down. Restart ends with a state that
 * is built but not started, so InitStart has to follow before scripts run again.
 */
#include "host/shell/LuaManager.h"

#include "binding/core/Companion.h"
#include "binding/core/Stack.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "host/bind/Surface.h"
#include "host/shell/AppConst.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(LuaManager, luaManager, m_LuaMgr, ManagerName::Lua)

void LuaManager::OnCreate() {
    BuildState();
}

void LuaManager::OnDestroyed() {
    Close();
}

void LuaManager::BuildState() {
    loader = std::make_unique<LuaLoader>();
    // The sandbox overrides the loader's own choice; with `beZip` off, InitLuaBundle also returns
    // early.
    if (!sandboxDir.empty()) {
        loader->beZip = false;
    }
    lua = std::make_unique<binding::LuaState>();
    OpenLibs();
    // Empties the stack, so that nothing left over from opening the libraries lies beneath the
    // binding work.
    lua_settop(lua->L(), 0);
    BindSurface(*lua);
    binding::InstallCompanion(*lua, this);
}

void LuaManager::OpenLibs() {
    lua->OpenLibs();
}

void LuaManager::AddSearchPath(const std::string& path) {
    // "/data/lua" and "c:/lua" pass; "lua", "c:" and "c:\lua" throw.
    if (path.empty() || path.front() != '/') {
        // Drive paths ("c:/...") are full paths too.
        bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && path[2] == '/';
        if (!drive) {
            throw std::runtime_error(path + " is not a full path");
        }
    }
    loader->AddSearchPath(path);
}

void LuaManager::InitLuaPath() {
    if (!sandboxDir.empty()) {
        AddSearchPath(sandboxDir);
    } else if (AppConst::luaDebugMode && engine::Platform::IsEditor()) {
        AddSearchPath(AppConst::FrameworkRoot() + "/Lua");
        AddSearchPath(AppConst::FrameworkRoot() + "/binding/lua");
    } else {
        AddSearchPath(Util::DataPath() + "lua");
    }
}

void LuaManager::InitLuaBundle() {
    if (loader == nullptr || !loader->beZip) {
        return;
    }
    // Allows a repeated call: the bundles of an earlier one are closed before their entries are
    // dropped.
    for (auto& [key, bundle] : loader->bundles) {
        bundle->Close();
    }
    loader->bundles.clear();
    // The folder for the process's word size is preferred, with the plain "lua/" as the fallback
    // when it does not exist.
    std::string folder = Util::DataPath() + (engine::Platform::Is64Bit() ? "lua64/" : "lua32/");
    if (!engine::fs::IsDirectory(folder)) {
        folder = Util::DataPath() + "lua/";
    }
    for (const std::string& path : engine::fs::ListFiles(folder, "*.kelbund", true)) {
        // The key keeps any subfolder; only bundles directly in the folder match a lookup.
        std::string key = path.substr(folder.size());
        // Cuts the 8 characters of ".kelbund": "lua_ui.kelbund" becomes "lua_ui", the key
        // BundleLocation gives for "UI/Panel.lua".
        key = key.substr(0, key.size() - std::string(AppConst::ExtName).size());
        loader->AddBundle(key, path);
    }
}

void LuaManager::InitStart() {
    InitLuaPath();
    InitLuaBundle();
    StartMain();
    StartLooper();
}

void LuaManager::StartMain() {
    DoFile("Main.lua");
    // Looked up after Main.lua has run, since that script may define it; without a global function
    // `Main` nothing more is called.
    if (std::optional<binding::LuaFunction> main = GetFunction("_G", "Main")) {
        main->Call();
        main->Release();
    }
}

void LuaManager::StartLooper() {
    engine::SceneObject* host = facade().AppGameManager();
    if (host == nullptr) {
        host = sceneObject();
    }
    // An existing looper is reused and pointed at the current state, so starting again after a
    // restart does not add a second one to the same object.
    binding::LuaLooper* looper = host->GetComponent<binding::LuaLooper>();
    if (looper == nullptr) {
        looper = host->AddComponent<binding::LuaLooper>();
    }
    looper->SetState(lua.get());
    loop = engine::Ref<binding::LuaLooper>(looper);
}

std::vector<binding::Value> LuaManager::DoFile(const std::string& filename) {
    if (lua == nullptr) {
        return {};
    }
    return lua->DoFile(filename);
}

std::optional<std::vector<binding::Value>> LuaManager::CallFunction(
    const std::string& funcName, const std::vector<binding::Value>& args) {
    if (lua == nullptr) {
        return std::nullopt;
    }
    std::vector<binding::Value> results;
    if (!lua->CallGlobal(funcName, args, &results)) {
        return std::nullopt;
    }
    return results;
}

std::optional<binding::LuaFunction> LuaManager::GetFunction(const std::string& moduleName,
                                                            const std::string& funcName) {
    if (lua == nullptr) {
        return std::nullopt;
    }
    lua_State* L = lua->L();
    int top = lua_gettop(L);
    lua->PushGlobal(moduleName);
    std::optional<binding::LuaFunction> fn;
    // The field is read only from a real table, as indexing nil would raise a Lua error; a missing
    // module or a field that is not a function gives null.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, funcName.c_str());
        if (lua_isfunction(L, -1)) {
            fn = binding::LuaFunction(L, -1);
        }
    }
    // Drops the module and the field on every path, after the handle has been made from the
    // stack's top.
    lua_settop(L, top);
    return fn;
}

void LuaManager::LuaGC() {
    if (lua != nullptr) {
        lua->FullGC();
    }
}

void LuaManager::Close() {
    // The looper was handed a raw pointer to the state, so it is detached before the state is
    // destroyed. Calling Close again finds the members already empty.
    if (binding::LuaLooper* looper = loop.Get()) {
        looper->Detach();
    }
    loop.Reset();
    lua.reset();
    loader.reset();
}

void LuaManager::Restart() {
    // Has to run while the old state still exists; the result is ignored, so a missing function
    // does not stop the restart.
    CallFunction("CtrlManager.Close", {});
    Close();
    BuildState();
}

}  // namespace Corvane
