#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The engine's built-in resources: a folder shipped with the package
// (PlatformSettings::builtinDir, the --builtin-dir flag) holding audio clips and materials,
// named by their path below it without extension ("hotresources/sound/click").
namespace engine::builtin {

// The file for `path`: `path` itself when it already ends in one of `extensions` and is a
// file, else `path` + the first extension that names a file. Nothing when no folder is
// set, no file matches, or the path could leave the folder (absolute, "..", "\").
std::optional<std::string> Find(std::string_view path,
                                std::initializer_list<std::string_view> extensions);

}  // namespace engine::builtin
