#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The engine's file layer. Every function maps the emulated "c:/" drive onto a folder of
// the machine (PlatformSettings::driveRoot, by default persistentDir + "/drive_c"), so that
// the desktop data directory "c:/<app>/" never writes outside the test's folders.
//
// On emulated Android the package content directory is readable only through web
// requests, as on a phone: every function here refuses paths below contentDir (a warning,
// and failure as the result).
//
// Failures are logged as warnings and reported through the result; nothing throws.
namespace engine::fs {

// The machine path for `path`: "c:/" or "c:\" (either case) becomes the drive root; ".."
// cannot climb above the drive root (as on a real drive). Other paths are returned as they
// are.
std::string Resolve(std::string_view path);

// Whether `path` lies below the package content directory (or is it).
bool IsUnderContentDir(std::string_view path);

bool Exists(std::string_view path);
bool IsFile(std::string_view path);
bool IsDirectory(std::string_view path);
std::optional<std::uint64_t> FileSize(std::string_view path);

std::optional<std::string> ReadFile(std::string_view path);
// Writes to a temporary file beside the target and renames it over the target, so the
// target is either the old or the new content, never half written. The parent folder
// must exist. With `flush` false the new content is not forced to disk before the rename
// (as for CopyFile below).
bool WriteFile(std::string_view path, std::string_view bytes, bool flush = true);
// Same atomic replacement as WriteFile; replaces an existing target. With `flush` false
// the copy is not forced to disk before the rename: a killed process still leaves the
// old or the new content, never a mix, but a power cut may lose the new one (what bulk
// copies that are checked afterwards, like content extraction, choose).
bool CopyFile(std::string_view from, std::string_view to, bool flush = true);
// Renames, replacing an existing target file.
bool MoveFile(std::string_view from, std::string_view to);
bool RemoveFile(std::string_view path);

bool CreateDirectories(std::string_view path);
// Removes a file or a folder with everything in it; true when nothing is left at `path`.
bool RemoveAll(std::string_view path);

// Files in `dir` whose name matches the shell pattern (for example "*.kelbund"; empty
// matches everything), below `dir` too when `recursive`. Paths are `dir` joined with the
// relative path by "/", in the caller's form (not resolved), sorted.
std::vector<std::string> ListFiles(std::string_view dir, std::string_view pattern = "*",
                                   bool recursive = false);
// Immediate sub-folders of `dir`, same form.
std::vector<std::string> ListDirectories(std::string_view dir);

}  // namespace engine::fs
