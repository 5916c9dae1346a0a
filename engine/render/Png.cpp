/*
 * Saves a render target's pixels as a PNG file, reporting failure through the return value and a
 * message.
 */
#include "engine/render/Png.h"

#include <vector>

#include <stb_image_write.h>

namespace engine {

bool WritePng(const RenderTarget& target, const std::string& path, std::string& error) {
    if (target.released()) {
        error = "the render target has been released";
        return false;
    }
    const std::size_t count =
        static_cast<std::size_t>(target.width()) * static_cast<std::size_t>(target.height());
    // Packs four bytes per pixel into three: pixel 2 moves from bytes 8 to 10 to bytes 6 to 8.
    std::vector<unsigned char> rgb(count * 3);
    const std::uint8_t* px = target.pixels().data();
    for (std::size_t i = 0; i < count; ++i) {
        rgb[i * 3] = px[i * 4];
        rgb[i * 3 + 1] = px[i * 4 + 1];
        rgb[i * 3 + 2] = px[i * 4 + 2];
    }
    // The last argument is the row length in bytes.
    if (stbi_write_png(path.c_str(), target.width(), target.height(), 3, rgb.data(),
                       target.width() * 3) == 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace engine
