#pragma once

#include <string>

#include "engine/assets/Asset.h"

namespace engine {

// The texture as a baseline JPEG (its colour channels; JPEG has no alpha) at `quality`
// from 1 to 100 (values outside are clamped). Empty for a texture without pixels.
std::string EncodeJpeg(const Texture& texture, int quality);

}  // namespace engine
