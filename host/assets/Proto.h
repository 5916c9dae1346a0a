#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvane {

// Finds the game's schema files below the data directory, orders them so that every
// schema comes after the schemas it imports, and hands each file's text to the scripts
// with its import statements removed (the scripts' schema loader resolves names
// against what is already loaded, so it must see each file without its imports).
//
// Everything is static; an instance carries nothing. Failures that the calling script
// must see are thrown: std::invalid_argument for argument errors, std::runtime_error
// for file read errors.
class Proto {
  public:
    static constexpr const char* ImportStr = "import";
    static constexpr const char* Semicolon = ";";

    // The data directory (ending in "/") that PbPath is built on. The host wires this to
    // its data path once at start-up; tests point it at a scratch folder.
    static void SetDataPathSource(std::function<std::string()> source);

    // The schema directory: the data directory followed by "lua/Proto".
    static std::string PbPath();

    // Schema files (names ending in ".proto") below `path`, relative to it: the folder's
    // own files first, then each sub-folder's entries prefixed with "<sub>/". Entries
    // are taken in name order so every install sees the same list. Empty when `path` is
    // not a directory.
    static std::optional<std::vector<std::string>> GetAllFiles(const std::string& path);

    // The names the file imports, as written between "import" and the next ";" with
    // spaces and then double quotes trimmed. The keyword is matched wherever the six
    // letters appear.
    static std::vector<std::string> GetFileDependency(const std::string& filePath);

    // True when every name in `depends` is a key of `dict`.
    static bool DictContainsAll(const std::unordered_map<std::string, bool>& dict,
                                const std::vector<std::string>& depends);

    // The schema files of PbPath in an order in which each follows its imports. Gives up
    // after 10,000,001 queue passes (an import cycle or a missing import), logging an
    // error and returning the files accepted so far.
    static std::vector<std::string> GetAllPbFiles();

    // The file's bytes with every import statement removed.
    static std::string LoadFile(const std::string& path);

    static constexpr long long kMaxPasses = 10'000'001;
    static constexpr const char* kCycleError =
        "特喵的循环1000000次都没有导出协议之间的依赖关系，进入了死循环，请检查协议的依赖关系是否编"
        "写正确!";
};

}  // namespace Corvane
