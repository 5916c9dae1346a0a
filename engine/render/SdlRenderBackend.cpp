/*
 * Draws frames through SDL2 into a texture of the frame's size and reads them back from there. A
 * factory starts SDL video and opens the window, CreateRenderer finishes the setup, and each frame
 * then runs BeginFrame, Draw calls and EndFrame, which also copies the texture to a visible
 * window. current_ records which texture drawing goes to; BeginTarget and EndTarget switch it
 * between the frame and one offscreen image. Draw gets its SDL textures from TextureFor, a cache
 * keyed by address and checked by owner and revision, and BeginFrame clears out entries whose
 * owner is gone.
 */
#include "engine/render/SdlRenderBackend.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "engine/assets/Asset.h"

namespace engine {

namespace {

// Mesa's EGL and software drivers are loaded and unloaded by SDL; kept loaded, their
// allocations stay reachable and a leak checker run reports nothing from them.
void PinMesaDrivers() {
    // The static initialiser runs once per process. A library that isn't there makes dlopen return
    // null, which is ignored; the handles need not be kept, as RTLD_NODELETE holds the code loaded
    // without them.
    static const bool pinned = [] {
        for (const char* name :
             {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
            dlopen(name, RTLD_NOW | RTLD_NODELETE);
        }
        return true;
    }();
    (void)pinned;
}

Uint8 ToByte(float v) {
    return static_cast<Uint8>(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f));
}

}  // namespace

std::unique_ptr<SdlRenderBackend> SdlRenderBackend::CreateOffscreen(std::string& error) {
    // Repeatable pixels: no shader cache carried over between runs.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    PinMesaDrivers();
    // The driver is chosen when video starts, so the hint has to come first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    // From here on the destructor balances the SDL_InitSubSystem above, including when
    // CreateRenderer fails and the object is dropped; the earlier return has nothing to balance.
    std::unique_ptr<SdlRenderBackend> backend(new SdlRenderBackend());
    backend->window_ = SDL_CreateWindow("corvane", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    if (!backend->CreateRenderer(error)) {
        return nullptr;
    }
    return backend;
}

std::unique_ptr<SdlRenderBackend> SdlRenderBackend::CreateWindowed(const std::string& title,
                                                                   int width, int height,
                                                                   std::string& error) {
    PinMesaDrivers();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlRenderBackend> backend(new SdlRenderBackend());
    // Set before CreateRenderer, which asks for vsync only when it is true.
    backend->windowed_ = true;
    backend->window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                         height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!backend->CreateRenderer(error)) {
        return nullptr;
    }
    return backend;
}

bool SdlRenderBackend::CreateRenderer(std::string& error) {
    if (window_ == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    const Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE |
                         (windowed_ ? SDL_RENDERER_PRESENTVSYNC : 0);
    renderer_ = SDL_CreateRenderer(window_, -1, flags);
    if (renderer_ == nullptr) {
        error = std::string("cannot create the SDL renderer: ") + SDL_GetError();
        return false;
    }
    SDL_RendererInfo info{};
    // Asking for vsync doesn't guarantee it, so the flag is read back from the renderer that was
    // made.
    vsync_ = windowed_ && SDL_GetRendererInfo(renderer_, &info) == 0 &&
             (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // Governs untextured triangles; textured ones take the mode set on their texture in
    // TextureFor.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    return true;
}

SdlRenderBackend::~SdlRenderBackend() {
    // Textures belong to the renderer and go before it, and the renderer goes before its window.
    // Null handles are skipped, so a half-built backend can be destroyed too.
    for (auto& [key, cached] : textures_) {
        SDL_DestroyTexture(cached.texture);
    }
    for (SDL_Texture* t : {frame_, offscreen_, upload_}) {
        if (t != nullptr) {
            SDL_DestroyTexture(t);
        }
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlRenderBackend::BeginFrame(int width, int height, Color clear) {
    if (frame_ == nullptr || width != width_ || height != height_) {
        if (frame_ != nullptr) {
            SDL_DestroyTexture(frame_);
        }
        // ABGR8888 is R, G, B, A in memory order on little-endian machines: the
        // layout of RenderTarget.
        frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET,
                                   width, height);
        width_ = width;
        height_ = height;
    }
    DropUnusedTextures();
    // Drops the copy ReadFrame cached; callers still holding it keep their image. With finished_
    // false, ReadFrame returns null until EndFrame.
    lastFrame_.reset();
    finished_ = false;
    SDL_SetRenderTarget(renderer_, frame_);
    current_ = frame_;
    Clear(clear);
}

// Works on whichever target is current, so callers switch the target first. SDL_RenderClear
// overwrites with the colour, alpha included, rather than blending.
void SdlRenderBackend::Clear(Color color) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, ToByte(color.r), ToByte(color.g), ToByte(color.b),
                           ToByte(color.a));
    SDL_RenderClear(renderer_);
}

void SdlRenderBackend::Draw(const std::shared_ptr<Texture>& texture,
                            std::span<const RenderVertex> vertices, std::span<const int> indices,
                            const std::optional<PixelRect>& clip) {
    if (frame_ == nullptr || vertices.empty() || indices.empty()) {
        return;
    }
    SDL_Texture* sdlTexture = nullptr;
    if (texture) {
        sdlTexture = TextureFor(texture);
        if (sdlTexture == nullptr) {
            return;  // a released texture shows nothing
        }
    }
    std::vector<SDL_Vertex>& v = vertexBuffer_;  // kept from draw to draw
    v.resize(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const RenderVertex& in = vertices[i];
        v[i].position = {in.position.x, in.position.y};
        v[i].color = {ToByte(in.color.r), ToByte(in.color.g), ToByte(in.color.b),
                      ToByte(in.color.a)};
        v[i].tex_coord = {in.uv.x, in.uv.y};
    }
    // SDL keeps the clip between calls, so an unclipped draw must reset it or it would inherit the
    // last one.
    if (clip) {
        const SDL_Rect r{clip->x, clip->y, clip->width, clip->height};
        SDL_RenderSetClipRect(renderer_, &r);
    } else {
        SDL_RenderSetClipRect(renderer_, nullptr);
    }
    SDL_RenderGeometry(renderer_, sdlTexture, v.data(), static_cast<int>(v.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

void SdlRenderBackend::EndFrame() {
    // A target left open is closed here without being read, so the frame is what gets finished and
    // shown.
    if (current_ != frame_) {
        SDL_SetRenderTarget(renderer_, frame_);
        current_ = frame_;
    }
    SDL_RenderFlush(renderer_);
    finished_ = true;
    if (windowed_ && frame_ != nullptr) {
        // Null selects the window. It stays the target after presenting, so BeginFrame and
        // ReadFrame select the frame texture again.
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        // The frame's alpha is not the window's: shown as it is, not blended over black.
        SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }
}

namespace {

// A texture of `width` x `height` in `slot`, made again when the size differs.
SDL_Texture* Sized(SDL_Renderer* renderer, SDL_Texture*& slot, int width, int height, int access) {
    int w = 0, h = 0;
    // Only the size is compared, so a slot must be asked for with the same access mode each time.
    // After a failed creation the slot is null and the next call tries again.
    if (slot != nullptr) {
        SDL_QueryTexture(slot, nullptr, nullptr, &w, &h);
        if (w == width && h == height) {
            return slot;
        }
        SDL_DestroyTexture(slot);
    }
    slot = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, access, width, height);
    return slot;
}

}  // namespace

bool SdlRenderBackend::ReadPixels(RenderTarget& into) {
    if (current_ == nullptr || into.released()) {
        return false;
    }
    int w = 0, h = 0;
    SDL_QueryTexture(current_, nullptr, nullptr, &w, &h);
    // The row stride below is w * 4, so with another size rows would land in the wrong place or
    // run past the buffer's end.
    if (w != into.width() || h != into.height()) {
        return false;
    }
    return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, into.pixels().data(),
                                w * 4) == 0;
}

void SdlRenderBackend::WritePixels(const RenderTarget& from) {
    if (current_ == nullptr || from.released()) {
        return;
    }
    SDL_Texture* t =
        Sized(renderer_, upload_, from.width(), from.height(), SDL_TEXTUREACCESS_STATIC);
    if (t == nullptr) {
        return;
    }
    SDL_UpdateTexture(t, nullptr, from.pixels().data(), from.width() * 4);
    // Replaces, not blends: the pixels become exactly those given.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderCopy(renderer_, t, nullptr, nullptr);
}

// There is one offscreen image, so targets can't nest: a second BeginTarget would clear or replace
// the first. If no image can be made, the destination stays as it was.
void SdlRenderBackend::BeginTarget(int width, int height, Color clear) {
    SDL_Texture* t = Sized(renderer_, offscreen_, width, height, SDL_TEXTUREACCESS_TARGET);
    if (t == nullptr) {
        return;
    }
    SDL_SetRenderTarget(renderer_, t);
    current_ = t;
    Clear(clear);
}

bool SdlRenderBackend::EndTarget(RenderTarget& target) {
    if (current_ == frame_ || current_ == nullptr) {
        return false;
    }
    // Read while the offscreen image is still current, since ReadPixels takes the current target;
    // the switch back happens even when the read fails.
    const bool read = ReadPixels(target);
    SDL_SetRenderTarget(renderer_, frame_);
    current_ = frame_;
    return read;
}

std::shared_ptr<RenderTarget> SdlRenderBackend::ReadFrame() {
    if (!finished_) {
        return nullptr;
    }
    // One read serves all callers until the next BeginFrame. They share the same image, so a
    // change made by one is seen by the others. RepeatFrame keeps it, as the frame's pixels stay
    // the same.
    if (!lastFrame_) {
        std::shared_ptr<RenderTarget> frame = RenderTarget::Create(width_, height_);
        if (!frame) {
            return nullptr;
        }
        SDL_SetRenderTarget(renderer_, frame_);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888,
                                 frame->pixels().data(), width_ * 4) != 0) {
            return nullptr;
        }
        lastFrame_ = std::move(frame);
    }
    return lastFrame_;
}

SDL_Texture* SdlRenderBackend::TextureFor(const std::shared_ptr<Texture>& texture) {
    auto it = textures_.find(texture.get());
    // A new texture can get the address of a destroyed one; the stored owner then no longer locks
    // to it, and the stale entry is replaced below.
    if (it != textures_.end() && it->second.owner.lock() == texture) {
        if (it->second.revision == texture->revision()) {
            return it->second.texture;
        }
        // Changed pixels of the same size are uploaded into the texture there is.
        int w = 0, h = 0;
        SDL_QueryTexture(it->second.texture, nullptr, nullptr, &w, &h);
        if (w == texture->width() && h == texture->height() &&
            texture->pixels().size() == static_cast<std::size_t>(w) * h * 4) {
            SDL_UpdateTexture(it->second.texture, nullptr, texture->pixels().data(), w * 4);
            it->second.revision = texture->revision();
            return it->second.texture;
        }
    }
    if (it != textures_.end()) {
        SDL_DestroyTexture(it->second.texture);
        textures_.erase(it);
    }
    const int w = texture->width(), h = texture->height();
    if (w < 1 || h < 1 ||
        texture->pixels().size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {
        return nullptr;
    }
    SDL_Texture* t =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (t == nullptr) {
        return nullptr;
    }
    SDL_UpdateTexture(t, nullptr, texture->pixels().data(), w * 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    // The cache holds a weak pointer, so it doesn't keep the texture alive, and the revision tells
    // later draws whether to upload again.
    textures_[texture.get()] = {texture, t, texture->revision()};
    return t;
}

void SdlRenderBackend::DropUnusedTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        // erase returns the next entry, so the iterator is advanced by hand only when nothing was
        // removed.
        if (it->second.owner.expired()) {
            SDL_DestroyTexture(it->second.texture);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine
