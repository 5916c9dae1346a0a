#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/core/Looper.h"
#include "binding/core/LuaState.h"
#include "host/framework/Base.h"
#include "host/shell/LuaLoader.h"

namespace Corvane {

// The script host: owns the process's one Lua state, chooses where script sources come
// from, starts the main script and keeps the per-frame looper attached.
class LuaManager : public Manager {
    CORVANE_COMPONENT("LuaManager")

  public:
    std::unique_ptr<binding::LuaState> lua;
    std::unique_ptr<LuaLoader> loader;
    engine::Ref<binding::LuaLooper> loop;

    // Builds and binds the state (not started).
    void OnCreate() override;
    void OnDestroyed() override;

    // Search paths, script bundles, the main script and the looper.
    void InitStart();
    void InitLuaBundle();
    std::vector<binding::Value> DoFile(const std::string& filename);
    // Calls the global function at a dotted path with `args`; null when it is missing
    // (or there is no state).
    std::optional<std::vector<binding::Value>> CallFunction(
        const std::string& funcName, const std::vector<binding::Value>& args);
    std::optional<binding::LuaFunction> GetFunction(const std::string& moduleName,
                                                    const std::string& funcName);
    void LuaGC();
    void Close();
    // Calls "CtrlManager.Close", closes, and builds a fresh state (not started).
    void Restart();

    // The script sandbox reads loose files from this directory instead (empty: off).
    static inline std::string sandboxDir;

  private:
    void BuildState();
    void OpenLibs();
    void InitLuaPath();
    void StartMain();
    void StartLooper();
    void AddSearchPath(const std::string& path);
};

}  // namespace Corvane
