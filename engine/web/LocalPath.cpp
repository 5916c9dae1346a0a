/*
 * Sorts a URL into three outcomes: not local (no value), local with a resolved path, or a file URL
 * without an absolute path, which carries an error text instead.
 */
#include "engine/web/LocalPath.h"

#include <cctype>

#include "engine/platform/FileSystem.h"

namespace engine {
namespace {

// `prefix` must be given in lower case, since only `text` is folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// "c:/..." or "c:\...", the one emulated drive.
bool IsDrivePath(std::string_view path) {
    // The size check comes first because `path[2]` is read; a bare "c:" is no drive path.
    return path.size() >= 3 && StartsWithNoCase(path, "c:") && (path[2] == '/' || path[2] == '\\');
}

}  // namespace

std::optional<LocalTarget> LocalTargetOf(std::string_view url) {
    std::string_view path = url;
    if (StartsWithNoCase(url, "file://")) {
        path = url.substr(7);
        // "file:///c:/x" names the drive path "c:/x".
        if (!path.empty() && path.front() == '/' && IsDrivePath(path.substr(1))) {
            path.remove_prefix(1);
        }
    } else if (path.empty() || (path.front() != '/' && !IsDrivePath(path))) {
        return std::nullopt;
    }
    LocalTarget target;
    if (IsDrivePath(path) || (!path.empty() && path.front() == '/')) {
        target.path = fs::Resolve(path);
    } else {
        target.error = "file URL does not name an absolute path: " + std::string(url);
    }
    return target;
}

}  // namespace engine
