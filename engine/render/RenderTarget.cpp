/*
 * Stores RGBA images as one flat byte array and scales one into another on the CPU. Create checks
 * the sides before the buffer is sized, so a new target holds exactly width * height * 4 bytes
 * until Release empties it. Blit counts on that size and turns released targets away before it
 * divides by their sides.
 */
#include "engine/render/RenderTarget.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

std::uint8_t ToByte(float v) {
    // Clamping comes first so the cast can't wrap; 0.5 gives 127.5, which rounds to 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

RenderTarget::RenderTarget(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0) {}

std::shared_ptr<RenderTarget> RenderTarget::Create(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    return std::shared_ptr<RenderTarget>(new RenderTarget(width, height));
}

void RenderTarget::Clear(Color color) {
    const std::uint8_t px[4] = {ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        std::copy(px, px + 4, pixels_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void RenderTarget::Release() {
    pixels_.clear();
    // clear() keeps the capacity; this asks for the memory back.
    pixels_.shrink_to_fit();
    width_ = 0;
    height_ = 0;
}

bool Blit(const RenderTarget& source, RenderTarget& destination) {
    if (source.released() || destination.released()) {
        return false;
    }
    const int sw = source.width(), sh = source.height();
    const int dw = destination.width(), dh = destination.height();
    const std::uint8_t* src = source.pixels().data();
    std::uint8_t* dst = destination.pixels().data();
    // Averages only when both sides divide: 8 x 4 into 2 x 1 takes 4 x 4 blocks, while 8 x 3 into
    // 2 x 2 goes to the nearest-pixel path.
    if (sw % dw == 0 && sh % dh == 0) {
        const int fx = sw / dw, fy = sh / dh;
        const int count = fx * fy;
        for (int y = 0; y < dh; ++y) {
            for (int x = 0; x < dw; ++x) {
                int sum[4] = {0, 0, 0, 0};
                for (int by = 0; by < fy; ++by) {
                    const std::uint8_t* row =
                        src + (static_cast<std::size_t>(y * fy + by) * sw + x * fx) * 4;
                    for (int bx = 0; bx < fx * 4; ++bx) {
                        sum[bx % 4] += row[bx];
                    }
                }
                std::uint8_t* out = dst + (static_cast<std::size_t>(y) * dw + x) * 4;
                for (int c = 0; c < 4; ++c) {
                    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12
                    // / 4 = 3.
                    out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
                }
            }
        }
        return true;
    }
    for (int y = 0; y < dh; ++y) {
        // Samples at pixel centres: 3 rows into 2 pick rows 0 and 2 (0.75 and 2.25 truncated).
        const int sy = std::min(sh - 1, static_cast<int>((y + 0.5) * sh / dh));
        for (int x = 0; x < dw; ++x) {
            const int sx = std::min(sw - 1, static_cast<int>((x + 0.5) * sw / dw));
            std::copy_n(src + (static_cast<std::size_t>(sy) * sw + sx) * 4, 4,
                        dst + (static_cast<std::size_t>(y) * dw + x) * 4);
        }
    }
    return true;
}

}  // namespace engine
