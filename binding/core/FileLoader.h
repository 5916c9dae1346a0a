#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/lua/LuaApi.h"

namespace binding {

// A script bundle as the loader sees it: named text assets holding sources.
class ScriptBundle {
  public:
    virtual ~ScriptBundle() = default;
    // The bytes of the text asset `assetName`, or nothing when the bundle lacks it.
    virtual std::optional<std::string> ReadText(const std::string& assetName) = 0;
    virtual void Close() = 0;
};

// Where `require`, `dofile` and the host's DoFile find script sources: loose files
// along an ordered list of search paths, or (in bundle mode) text assets of open
// script bundles. One loader is current per process; the host's loader derives from
// this one and decides how names map to bundles.
class FileLoader {
  public:
    FileLoader();
    virtual ~FileLoader();

    static FileLoader* Current();

    bool beZip = false;  // bundle mode
    std::vector<std::string> searchPaths;
    std::map<std::string, std::unique_ptr<ScriptBundle>> bundles;

    // Adds a search path; returns false when it is already listed.
    bool AddSearchPath(const std::string& path);

    // The source of `fileName` ("Main.lua", "ui/Panel.lua"), or nothing when not found.
    virtual std::optional<std::string> ReadFile(const std::string& fileName);

    // Finds `fileName` along the search paths (loose-file mode).
    std::optional<std::string> FindFile(const std::string& fileName) const;

    // Loads a chunk of `fileName` through the current loader onto L's stack;
    // throws ScriptError when it is missing or does not compile.
    static void LoadChunk(lua_State* L, const std::string& fileName);

    // Makes `require` and `dofile` read through the current loader.
    static void InstallSearcher(lua_State* L);
};

}  // namespace binding
