#pragma once

#include "engine/render/RenderBackend.h"

namespace engine {

// Draws nothing; a frame reads back as its clear colour.
class HeadlessRenderBackend : public RenderBackend {
  public:
    void BeginFrame(int width, int height, Color clear) override;
    void Clear(Color color) override { (inTarget_ ? targetClear_ : clear_) = color; }
    void Draw(const std::shared_ptr<Texture>&, std::span<const RenderVertex>, std::span<const int>,
              const std::optional<PixelRect>&) override {}
    void EndFrame() override;
    void RepeatFrame() override {}
    std::shared_ptr<RenderTarget> ReadFrame() override;
    // The current destination reads as its clear colour; writes are dropped.
    bool ReadPixels(RenderTarget& into) override;
    void WritePixels(const RenderTarget&) override {}
    void BeginTarget(int width, int height, Color clear) override;
    bool EndTarget(RenderTarget& target) override;

  private:
    int width_ = 0;
    int height_ = 0;
    Color clear_;
    bool inTarget_ = false;
    Color targetClear_;
    bool finished_ = false;
};

}  // namespace engine
