#pragma once

#include <optional>
#include <string>
#include <string_view>

// How a web request's URL names a file on the local disk.
namespace engine {

// The machine path a local URL reads: "file://" + path (also "file:///c:/..." as the
// Windows platforms write it) or a plain path; paths on the emulated "c:/" drive are
// mapped by the file layer. Empty when the URL is not local. A local URL whose path is
// not absolute gives no path and `error` set.
struct LocalTarget {
    std::string path;
    std::string error;
};
std::optional<LocalTarget> LocalTargetOf(std::string_view url);

}  // namespace engine
