// Images that tests read back from files the code under test wrote (screenshots, saved
// pictures, golden frames).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/assets/Asset.h"
#include "engine/platform/FileSystem.h"

namespace testsupport {

// The image in the file at `path`, decoded; null with `error` set when the file cannot be
// read or holds no image.
inline std::shared_ptr<engine::Texture> DecodeImageFile(const std::string& path,
                                                        std::string& error) {
    const std::optional<std::string> bytes = engine::fs::ReadFile(path);
    if (!bytes) {
        error = "cannot read " + path;
        return nullptr;
    }
    return engine::Texture::Decode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), path, "",
        error);
}

}  // namespace testsupport
