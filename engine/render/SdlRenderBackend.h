#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/render/RenderBackend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

// Draws with SDL2's renderer on its OpenGL/GLES backend. Every frame is drawn into a
// target texture of the frame's size, so a frame reads back the same in a window and
// offscreen. Offscreen (SDL's "offscreen" video driver, Mesa's llvmpipe on the CPU) it
// needs no display, and its pixels are the same from run to run.
class SdlRenderBackend : public RenderBackend {
  public:
    // A backend with a hidden window on the offscreen video driver; null with `error`
    // set when SDL cannot start it.
    static std::unique_ptr<SdlRenderBackend> CreateOffscreen(std::string& error);
    ~SdlRenderBackend() override;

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
    std::shared_ptr<RenderTarget> lastFrame_;
    std::unordered_map<const Texture*, CachedTexture> textures_;
};

}  // namespace engine
