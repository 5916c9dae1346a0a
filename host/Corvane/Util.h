#pragma once

#include <optional>
#include <string>
#include <vector>

#include "binding/core/Refs.h"

namespace Corvane {

// Static helpers for the host and the scripts: data paths and the primitives that call
// into scripts by name.
class Util {
  public:
    // The data directory, ending in "/"; computed once on first use.
    static const std::string& DataPath();
    // The package content directory + "/" (on Android readable only by web requests).
    static std::string AppContentPath();
    static std::string GetStreamingPath() { return AppContentPath(); }
    // "file://" + DataPath(): the base URL of bundles in the data directory.
    static std::string GetRelativePath();
    static bool IsFileInDataPath(const std::string& name);
    // Editor sanity check: 0 outside the editor; -1 without packaged content; -2 without
    // the binding's generated sources below FrameworkRoot.
    static int CheckRuntimeFile();

    // Calls the global script function module.func; null without a script host or when
    // the function is missing.
    static std::optional<std::vector<binding::Value>> CallMethod(
        const std::string& module, const std::string& func,
        const std::vector<binding::Value>& args);
    static std::optional<binding::LuaFunction> GetLuaFunction(const std::string& module,
                                                              const std::string& func);
    static void ClearMemory();
    static long GetLuaObjectCount();

    // Forgets the computed data directory (tests switch platforms between cases).
    static void ResetDataPath();

  private:
    static std::string m_DataPath;
};

}  // namespace Corvane
