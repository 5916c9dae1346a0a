/*
 * Decides which file names and full paths may be used below the data directory, and finds the
 * Android activity. DataFilePath and CheckedDataPath share the rules in Unsafe, one before joining
 * a name to the directory, the other after cutting the directory off a path. The checks look at
 * the text alone, not at the file system.
 */
#include "host/platform/Activity.h"

#include <string_view>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

// Why `name` cannot be a name below the data directory; empty when it can.
std::string Unsafe(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        return "it holds a NUL";
    }
    if (name.find('\\') != std::string_view::npos) {
        return "it holds a backslash";
    }
    if (!name.empty() && name.front() == '/') {
        return "it is absolute";
    }
    std::size_t start = 0;
    // Compares whole parts between slashes: "a/../b" is cut into "a" and "..", and refused there,
    // while "..a" passes.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return "it climbs out with \"..\"";
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::shared_ptr<engine::NativeActivity> AndroidActivity() {
    if (engine::Platform::Kind() != engine::PlatformKind::Android) {
        return nullptr;
    }
    return engine::NativeActivity::Current();
}

std::optional<std::string> DataFilePath(const std::string& name, const char* operation,
                                        bool allowEmpty) {
    std::string why = name.empty() && !allowEmpty ? "it is empty" : Unsafe(name);
    if (!why.empty()) {
        engine::log::Error(std::string(operation) + ": refused the file name \"" + name +
                           "\": " + why);
        return std::nullopt;
    }
    // Joined without a separator, so DataPath() has to end with one.
    return Util::DataPath() + name;
}

std::optional<std::string> CheckedDataPath(const std::string& path, const char* operation) {
    const std::string& dir = Util::DataPath();
    // The strict size test refuses the directory itself, so the name cut off below is not empty.
    if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0) {
        const std::string name = path.substr(dir.size());
        if (Unsafe(name).empty()) {
            return path;
        }
    }
    engine::log::Error(std::string(operation) + ": refused the path \"" + path +
                       "\": it is not a file of the data directory");
    return std::nullopt;
}

}  // namespace Corvane
