/*
 * Keeps one process-wide reader callback and forwards pixel reads to it; with none installed, Read
 * returns false and leaves the caller's buffer untouched.
 */
#include "engine/render/ScreenCapture.h"

#include <utility>

namespace engine {
namespace {

ScreenCapture::Reader& Current() {
    static ScreenCapture::Reader reader;
    return reader;
}

}  // namespace

void ScreenCapture::SetReader(Reader reader) {
    Current() = std::move(reader);
}

bool ScreenCapture::Read(int x, int y, int width, int height, std::vector<std::uint8_t>& rgba) {
    return Current() ? Current()(x, y, width, height, rgba) : false;
}

}  // namespace engine
