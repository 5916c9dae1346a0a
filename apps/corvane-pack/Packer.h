#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// The content builder: turns a content source tree into what a package content
// directory (or a patch server's release folder) holds. The packing rule and the
// output are described in docs/content.md.
namespace pack {

struct Options {
    std::filesystem::path source;
    std::filesystem::path out;
    std::int64_t contentVersion = 0;
    bool confuse = false;
    // Called before each output file is written: (index from 1, total, file name).
    std::function<void(size_t, size_t, const std::string&)> progress;
};

// False with `error` set on bad input; the output folder may then be incomplete.
bool Pack(const Options& options, std::string& error);

}  // namespace pack
