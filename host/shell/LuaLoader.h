#pragma once

#include <string>

#include "binding/core/FileLoader.h"

namespace Corvane {

class ResourceManager;

// The host's script loader: loose files along the search paths in the editor's script
// debug mode, otherwise text assets of the script bundles in the data directory.
class LuaLoader : public binding::FileLoader {
  public:
    LuaLoader();

    // Opens the bundle file at `path` (when it exists) and keeps it under `key`,
    // replacing an earlier bundle with the same key.
    void AddBundle(const std::string& key, const std::string& path);

    std::optional<std::string> ReadFile(const std::string& fileName) override;

    // The bundle key and asset name a source file is looked up under:
    // "Main.lua" -> ("lua", "Main.lua.bytes"); "UI/Panel.lua" -> ("lua_ui", "Panel.lua.bytes").
    static std::pair<std::string, std::string> BundleLocation(const std::string& fileName);

  private:
    ResourceManager* m_resMgr = nullptr;
};

}  // namespace Corvane
