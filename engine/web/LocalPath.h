#pragma once

#include <optional>
#include <string>
#include <string_view>

// How a web request's URL names a file on the local disk.
namespace engine {

// The local path a URL reads: "file://" + path (also "file:///c:/..." as the Windows
// platforms write it) or a plain path. Empty when the URL is not local. A local URL
// whose path is not absolute yields an empty path string and `error` set.
struct LocalTarget {
    std::string path;
    std::string error;
};
std::optional<LocalTarget> LocalTargetOf(std::string_view url);

// Paths on the emulated "c:/" drive live below the platform's drive root (or, when
// that is not set, below the per-install directory in "c"); other paths are kept.
std::string MapDrivePath(std::string_view path);

}  // namespace engine
