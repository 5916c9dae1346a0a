/*
 * Runs material passes on the CPU. The plain material copies with Blit, while the blur computes
 * each destination pixel from five weighted samples along one axis. A full blur takes both passes,
 * the second fed with the first one's result.
 */
#include "engine/render/Material.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace engine {

float Material::GetFloat(const std::string& property, float fallback) const {
    auto it = floats_.find(property);
    return it == floats_.end() ? fallback : it->second;
}

bool Material::Apply(const RenderTarget& source, RenderTarget& destination, int pass) const {
    return pass >= 0 && pass < passCount() && Blit(source, destination);
}

bool BlurMaterial::Apply(const RenderTarget& source, RenderTarget& destination, int pass) const {
    if (pass < 0 || pass >= passCount() || source.released() || destination.released()) {
        return false;
    }
    const int w = destination.width(), h = destination.height();
    // The blur reads a copy of the source at the destination's size, so the source and
    // the destination may be one target.
    std::vector<std::uint8_t> in;
    if (source.width() == w && source.height() == h) {
        in = source.pixels();
    } else {
        std::shared_ptr<RenderTarget> scaled = RenderTarget::Create(w, h);
        Blit(source, *scaled);
        in = std::move(scaled->pixels());
    }
    // A spacing of 0 puts all five samples on the pixel itself, and the pass then just copies.
    const float spacing = GetFloat("_BlurSize", 1);
    // The weights add up to 1, so areas of even colour keep their brightness.
    static constexpr float kWeights[5] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
    const bool horizontal = pass == kHorizontalPass;
    const int length = horizontal ? w : h;
    std::uint8_t* out = destination.pixels().data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum[4] = {0, 0, 0, 0};
            const int along = horizontal ? x : y;
            for (int k = 0; k < 5; ++k) {
                const float p =
                    std::clamp(along + (k - 2) * spacing, 0.0f, static_cast<float>(length - 1));
                // A sample between two pixels mixes both: at pixel 10 with spacing 1.5, k = 1
                // gives p = 8.5, so pixels 8 and 9 count half each. At the last pixel p1 stays on
                // p0, which keeps the read inside the image.
                const int p0 = static_cast<int>(std::floor(p));
                const int p1 = std::min(p0 + 1, length - 1);
                const float t = p - static_cast<float>(p0);
                const std::size_t i0 = (horizontal ? static_cast<std::size_t>(y) * w + p0
                                                   : static_cast<std::size_t>(p0) * w + x) *
                                       4;
                const std::size_t i1 = (horizontal ? static_cast<std::size_t>(y) * w + p1
                                                   : static_cast<std::size_t>(p1) * w + x) *
                                       4;
                for (int c = 0; c < 4; ++c) {
                    sum[c] += kWeights[k] * (in[i0 + c] * (1 - t) + in[i1 + c] * t);
                }
            }
            std::uint8_t* px = out + (static_cast<std::size_t>(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c) {
                // Rounds to the nearest value, as plain truncation would darken the image a little
                // with every pass.
                px[c] = static_cast<std::uint8_t>(std::lround(std::clamp(sum[c], 0.0f, 255.0f)));
            }
        }
    }
    return true;
}

}  // namespace engine
