#include "engine/assets/JpegEncode.h"

#include <algorithm>

#include <stb_image_write.h>

namespace engine {

std::string EncodeJpeg(const Texture& texture, int quality) {
    const int w = texture.width();
    const int h = texture.height();
    const auto& rgba = texture.pixels();
    if (w <= 0 || h <= 0 || rgba.size() < static_cast<std::size_t>(w) * h * 4) {
        return {};
    }
    std::string out;
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    // The encoder reads the rows top first, as the texture stores them; four components
    // with the fourth ignored.
    if (stbi_write_jpg_to_func(sink, &out, w, h, 4, rgba.data(), std::clamp(quality, 1, 100)) ==
        0) {
        return {};
    }
    return out;
}

}  // namespace engine
