/*
 * Resolves a resource name to a file below the configured built-in folder. Find first checks the
 * name's form, then tries it as written if it already carries a listed extension, then tries each
 * extension in the caller's order. The first regular file wins, so the order of the extensions
 * sets their priority.
 */
#include "engine/platform/BuiltinResources.h"

#include <filesystem>
#include <system_error>

#include "engine/platform/Platform.h"

namespace engine::builtin {

namespace {

// Names come from scripts: only plain relative paths inside the folder are looked up.
bool SafeRelative(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    for (const auto& part : std::filesystem::path(path)) {
        // Whole components are compared, so "a..b" is accepted while "a/../b" is not.
        if (part == "..") {
            return false;
        }
    }
    return true;
}

bool IsFile(const std::filesystem::path& p) {
    std::error_code ec;
    // With an error code the call reports failure as false instead of throwing.
    return std::filesystem::is_regular_file(p, ec);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // Strictly longer, so a name made of the extension alone does not count.
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> Find(std::string_view path,
                                std::initializer_list<std::string_view> extensions) {
    const std::string& dir = Platform::Settings().builtinDir;
    if (dir.empty() || !SafeRelative(path)) {
        return std::nullopt;
    }
    const std::filesystem::path base = std::filesystem::path(dir) / path;
    for (std::string_view ext : extensions) {
        if (EndsWith(path, ext) && IsFile(base)) {
            return base.string();
        }
    }
    for (std::string_view ext : extensions) {
        std::filesystem::path candidate = base;
        // Appends to the text without a separator and keeps earlier dots: "v1.2" with ".wav"
        // becomes "v1.2.wav".
        candidate += ext;
        if (IsFile(candidate)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

}  // namespace engine::builtin
