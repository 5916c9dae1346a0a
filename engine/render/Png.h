#pragma once

#include <string>

#include "engine/render/RenderTarget.h"

namespace engine {

// Writes the target as an RGB PNG (alpha is dropped: a frame is opaque on screen);
// false with `error` set when the target is released or the file cannot be written.
bool WritePng(const RenderTarget& target, const std::string& path, std::string& error);

}  // namespace engine
