#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/math/Vector.h"
#include "engine/render/RenderTarget.h"

namespace engine {

class Texture;

// One corner of a drawn triangle: a position in pixels from the top-left corner of the
// frame, a colour (multiplied into the texture) and texture coordinates (0..1).
struct RenderVertex {
    Vec2 position;
    Color color{1, 1, 1, 1};
    Vec2 uv;
};

// A rectangle of the frame in whole pixels from its top-left corner.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(PixelRect, PixelRect) = default;
};

// Where the renderer's triangles go. A frame is BeginFrame, any number of Draw calls in
// drawing order (later on top, blended by alpha), then EndFrame; ReadFrame copies the
// last finished frame. The headless backend draws nothing: its frames read back as the
// clear colour alone, the same on every machine, which is what unit tests and script
// runs use. The SDL backend draws real pixels (see SdlRenderBackend).
class RenderBackend {
  public:
    RenderBackend();
    virtual ~RenderBackend() = default;
    // Unique to this backend for the whole process (never reused, unlike its address).
    std::uint64_t serial() const { return serial_; }

    virtual void BeginFrame(int width, int height, Color clear) = 0;
    // Fills the whole frame drawn so far with `color`.
    virtual void Clear(Color color) = 0;
    // Triangles given by `indices` into `vertices`, textured by `texture` (none: the
    // vertex colours alone), cut to `clip` when it is set.
    virtual void Draw(const std::shared_ptr<Texture>& texture,
                      std::span<const RenderVertex> vertices, std::span<const int> indices,
                      const std::optional<PixelRect>& clip) = 0;
    virtual void EndFrame() = 0;
    // In place of a frame: the next frame is the last one again, unchanged.
    virtual void RepeatFrame() = 0;

    // What has been drawn into the current destination so far, into `into` (of the
    // destination's size); false when it cannot be read.
    virtual bool ReadPixels(RenderTarget& into) = 0;
    // Replaces the pixels of the current destination with `from` (of its size).
    virtual void WritePixels(const RenderTarget& from) = 0;
    // Within a frame: draws go to an offscreen image of `width` x `height` cleared to
    // `clear` until EndTarget, which copies it into `target` (of that size) and goes
    // back to the frame.
    virtual void BeginTarget(int width, int height, Color clear) = 0;
    virtual bool EndTarget(RenderTarget& target) = 0;
    // The last finished frame, or null before the first.
    virtual std::shared_ptr<RenderTarget> ReadFrame() = 0;

    // The backend frames are drawn with; the headless one unless another was installed.
    static RenderBackend& Current();
    // Installs a backend (null: back to the headless one) and returns the previous one.
    static std::unique_ptr<RenderBackend> Install(std::unique_ptr<RenderBackend> backend);

  private:
    std::uint64_t serial_;
};

}  // namespace engine
