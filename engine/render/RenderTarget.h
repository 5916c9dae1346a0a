#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/Vector.h"

namespace engine {

// An image the renderer can draw into and the CPU can read: RGBA, 8 bits a channel,
// rows from the top. A frame read back from the screen, a down-sampled copy of it and
// the working images of a post-processing pass are all render targets. Released
// targets hold no pixels and report a size of 0 x 0.
class RenderTarget {
  public:
    static constexpr int kMaxSide = 16384;

    // A target of `width` x `height` cleared to transparent black; null when a side is
    // not in 1..kMaxSide.
    static std::shared_ptr<RenderTarget> Create(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool released() const { return pixels_.empty(); }
    std::vector<std::uint8_t>& pixels() { return pixels_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    void Clear(Color color);
    // Frees the pixels.
    void Release();

  private:
    RenderTarget(int width, int height);
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// Copies `source` over the whole of `destination`, scaling it: when the destination's
// sides divide the source's, each destination pixel is the mean of the block of source
// pixels it covers (so a down-sample by 4 averages 4 x 4 blocks); otherwise the nearest
// source pixel. False when either target is released.
bool Blit(const RenderTarget& source, RenderTarget& destination);

}  // namespace engine
