#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/RenderBackend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Vertex;

namespace engine {

// Draws with SDL2's renderer on its OpenGL/GLES backend. Every frame is drawn into a
// target texture of the frame's size, so a frame reads back the same in a window and
// offscreen. Offscreen (SDL's "offscreen" video driver, Mesa's llvmpipe on the CPU) it
// needs no display, and its pixels are the same from run to run. In a window, each
// finished frame is shown (stretched to the window's drawable size), synchronised to the
// display's refresh when the driver offers it.
class SdlRenderBackend : public RenderBackend {
  public:
    // A backend with a hidden window on the offscreen video driver; null with `error`
    // set when SDL cannot start it.
    static std::unique_ptr<SdlRenderBackend> CreateOffscreen(std::string& error);
    // A backend drawing into a new visible, resizable desktop window on the video driver SDL
    // picks (SDL_VIDEODRIVER chooses one); null with `error` set when none can be opened.
    static std::unique_ptr<SdlRenderBackend> CreateWindowed(const std::string& title, int width,
                                                            int height, std::string& error);
    ~SdlRenderBackend() override;

    // The window frames are drawn in (hidden offscreen).
    SDL_Window* window() const { return window_; }
    // Showing a frame waits for the display's refresh.
    bool vsync() const { return vsync_; }
    // The renderer frames are drawn with (what a measurement compares against).
    SDL_Renderer* renderer() const { return renderer_; }

    void BeginFrame(int width, int height, Color clear) override;
    void Clear(Color color) override;
    void Draw(const std::shared_ptr<Texture>& texture, std::span<const RenderVertex> vertices,
              std::span<const int> indices, const std::optional<PixelRect>& clip) override;
    void EndFrame() override;
    // The frame texture still holds the last frame: it is finished (and shown) as it is.
    void RepeatFrame() override { EndFrame(); }
    std::shared_ptr<RenderTarget> ReadFrame() override;
    bool ReadPixels(RenderTarget& into) override;
    void WritePixels(const RenderTarget& from) override;
    void BeginTarget(int width, int height, Color clear) override;
    bool EndTarget(RenderTarget& target) override;

  private:
    struct CachedTexture {
        std::weak_ptr<Texture> owner;
        SDL_Texture* texture = nullptr;
        std::uint64_t revision = 0;
    };

    SdlRenderBackend() = default;
    bool CreateRenderer(std::string& error);
    SDL_Texture* TextureFor(const std::shared_ptr<Texture>& texture);
    void DropUnusedTextures();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_ = nullptr;
    SDL_Texture* offscreen_ = nullptr;  // the destination between BeginTarget and EndTarget
    SDL_Texture* upload_ = nullptr;     // pixels given to WritePixels
    SDL_Texture* current_ = nullptr;    // frame_ or offscreen_
    int width_ = 0;
    int height_ = 0;
    bool finished_ = false;
    bool windowed_ = false;
    bool vsync_ = false;
    std::shared_ptr<RenderTarget> lastFrame_;
    std::unordered_map<const Texture*, CachedTexture> textures_;
    std::vector<SDL_Vertex> vertexBuffer_;
};

}  // namespace engine
