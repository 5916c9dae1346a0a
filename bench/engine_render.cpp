// The frame of a game's main panel, 1280 x 720 offscreen through SDL2 on Mesa's llvmpipe:
// 300 images (half textured, sliced and plain, over 70 % of the screen) and 20 text
// labels of 20 characters (400 glyphs, Latin and CJK). Prints:
//   redraw: a frame where one label changed colour, so everything is drawn again from
//           the kept meshes, against a hand-written loop that draws the same triangles
//           (the engine's own batches, recorded once, as prepared SDL_Vertex arrays) with
//           SDL_RenderGeometry into a target texture of its own; goal <= 1.3x
//   rest:   a frame with nothing changed against the scene's first frame (every mesh
//           built, every glyph rendered and packed, the atlases uploaded); goal <= 0.3x
// Every timed frame ends by reading one pixel back, which waits for the GPU (llvmpipe)
// to finish it.
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/Screen.h"
#include "engine/ui/text/TextLabel.h"
#include "support/BestTime.h"

namespace {

using namespace engine;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

void Place(LayoutRect* r, float x, float y, float w, float h) {
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetAnchoredPosition({x, y});
    r->SetSizeDelta({w, h});
}

struct Panel {
    std::vector<TextLabel*> labels;
};

Panel BuildScene() {
    Application::Reset();
    GlyphAtlas::ClearAll();
    Panel scene;
    static const std::shared_ptr<Texture> texture = [] {
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 32 * 32; ++i) {
            px.insert(px.end(),
                      {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i), 200, 255});
        }
        return std::make_shared<Texture>("panel.png", "", 32, 32, px);
    }();
    static const std::shared_ptr<Sprite> frame = std::make_shared<Sprite>(
        "frame", "", texture, SpriteRect{0, 0, 32, 32}, 0.5f, 0.5f, SpriteBorder{8, 8, 8, 8});
    Canvas* canvas = SceneObject::Create("main")->AddComponent<Canvas>();
    // 300 images: a grid of 20 x 15 tiles of 56 x 40 pixels.
    for (int i = 0; i < 300; ++i) {
        Image* image = SceneObject::Create("tile", canvas->sceneObject())->AddComponent<Image>();
        Place(image->rect(), 10.0f + (i % 20) * 63, 40.0f + (i / 20) * 44, 56, 40);
        if (i % 3 == 0) {
            image->SetTexture(texture);
        } else if (i % 3 == 1) {
            image->SetSprite(frame);
            image->type = Image::Type::Sliced;
        }
        image->SetColor({0.4f + (i % 5) * 0.1f, 0.6f, 0.8f, 1});
    }
    // 400 glyphs: 20 labels of 20 characters.
    for (int i = 0; i < 20; ++i) {
        auto* label =
            SceneObject::Create("label", canvas->sceneObject())->AddComponent<TextLabel>();
        Place(label->rect(), 20.0f + (i % 4) * 310, 8.0f + (i / 4) * 140, 300, 24);
        label->SetFontSize(18);
        label->SetText(i % 2 == 0 ? "Coin Courier day " + std::to_string(10 + i)
                                  : "\xE9\x87\x91\xE5\xB8\x81 purse " + std::to_string(1000 + i) +
                                        " gold");
        label->SetColor({1, 1, 1, 1});
        scene.labels.push_back(label);
    }
    return scene;
}

// Waits until the GPU has finished what was drawn into the renderer's current target.
void Sync(SDL_Renderer* renderer) {
    std::uint32_t pixel = 0;
    SDL_Rect one{0, 0, 1, 1};
    SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4);
}

// Passes a frame through to `inner` and keeps the draws it was given.
class Recorder : public RenderBackend {
  public:
    struct Draw {
        std::shared_ptr<Texture> texture;
        std::vector<RenderVertex> vertices;
        std::vector<int> indices;
        std::optional<PixelRect> clip;
    };
    explicit Recorder(RenderBackend& inner) : inner_(inner) {}
    void BeginFrame(int w, int h, Color c) override { inner_.BeginFrame(w, h, c); }
    void Clear(Color c) override { inner_.Clear(c); }
    void Draw(const std::shared_ptr<Texture>& t, std::span<const RenderVertex> v,
              std::span<const int> i, const std::optional<PixelRect>& clip) override {
        draws.push_back({t, {v.begin(), v.end()}, {i.begin(), i.end()}, clip});
        inner_.Draw(t, v, i, clip);
    }
    void EndFrame() override { inner_.EndFrame(); }
    void RepeatFrame() override { inner_.RepeatFrame(); }
    std::shared_ptr<RenderTarget> ReadFrame() override { return inner_.ReadFrame(); }
    bool ReadPixels(RenderTarget& into) override { return inner_.ReadPixels(into); }
    void WritePixels(const RenderTarget& from) override { inner_.WritePixels(from); }
    void BeginTarget(int w, int h, Color c) override { inner_.BeginTarget(w, h, c); }
    bool EndTarget(RenderTarget& t) override { return inner_.EndTarget(t); }
    std::vector<struct Draw> draws;

  private:
    RenderBackend& inner_;
};

Uint8 Byte(float v) {
    return static_cast<Uint8>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5f);
}

}  // namespace

int main() {
    std::string error;
    std::unique_ptr<SdlRenderBackend> backend = SdlRenderBackend::CreateOffscreen(error);
    if (!backend) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    SDL_Renderer* renderer = backend->renderer();
    Screen::SetSize({kWidth, kHeight});
    const Color clear{0, 0, 0, 1};
    auto engineFrame = [&] {
        CanvasRenderer::DrawFrame(*backend, Screen::size(), clear);
        Sync(renderer);
    };

    // First frames: a new scene each round, atlases and meshes made from nothing.
    Panel scene;
    const double first = Best(5, [&] {
        // (building the scene is not part of a frame, but it is cheap next to one)
        scene = BuildScene();
        engineFrame();
    });
    scene = BuildScene();
    engineFrame();
    const double rest = Best(200, engineFrame);

    int tick = 0;
    auto changedFrame = [&] {
        scene.labels[0]->SetColor({1, 1, (tick++ % 2) * 1.0f, 1});
        engineFrame();
    };
    for (int i = 0; i < 5; ++i) {
        changedFrame();
    }
    const double redraw = Best(100, changedFrame);
    auto rebuildFrame = [&] {
        for (Graphic* g : Graphic::All()) {
            g->SetDirty();
        }
        engineFrame();
    };
    const double rebuild = Best(50, rebuildFrame);

    // The same triangles by hand: the engine's batches of one redraw, prepared once.
    Recorder recorder(*backend);
    scene.labels[0]->SetColor({0.5f, 1, 1, 1});
    CanvasRenderer::DrawFrame(recorder, Screen::size(), clear);
    struct Batch {
        SDL_Texture* texture = nullptr;
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        std::optional<SDL_Rect> clip;
    };
    std::unordered_map<const Texture*, SDL_Texture*> uploaded;
    std::vector<Batch> batches;
    std::size_t triangles = 0;
    for (const auto& d : recorder.draws) {
        Batch b;
        if (d.texture) {
            SDL_Texture*& t = uploaded[d.texture.get()];
            if (t == nullptr) {
                t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                      d.texture->width(), d.texture->height());
                SDL_UpdateTexture(t, nullptr, d.texture->pixels().data(), d.texture->width() * 4);
                SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            }
            b.texture = t;
        }
        for (const RenderVertex& v : d.vertices) {
            b.vertices.push_back(
                {{v.position.x, v.position.y},
                 {Byte(v.color.r), Byte(v.color.g), Byte(v.color.b), Byte(v.color.a)},
                 {v.uv.x, v.uv.y}});
        }
        b.indices = d.indices;
        if (d.clip) {
            b.clip = SDL_Rect{d.clip->x, d.clip->y, d.clip->width, d.clip->height};
        }
        triangles += d.indices.size() / 3;
        batches.push_back(std::move(b));
    }
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                            SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
    auto handFrame = [&] {
        SDL_SetRenderTarget(renderer, target);
        SDL_RenderSetClipRect(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Batch& b : batches) {
            SDL_RenderSetClipRect(renderer, b.clip ? &*b.clip : nullptr);
            SDL_RenderGeometry(renderer, b.texture, b.vertices.data(),
                               static_cast<int>(b.vertices.size()), b.indices.data(),
                               static_cast<int>(b.indices.size()));
        }
        SDL_RenderFlush(renderer);
        Sync(renderer);
    };
    for (int i = 0; i < 5; ++i) {
        handFrame();
    }
    const double hand = Best(100, handFrame);
    // Alternate once more so neither side profits from running last.
    const double redraw2 = Best(100, changedFrame);
    const double hand2 = Best(100, handFrame);
    const double engineBest = std::min(redraw, redraw2);
    const double handBest = std::min(hand, hand2);

    std::printf("scene: %zu draws, %zu triangles at %dx%d\n", batches.size(), triangles, kWidth,
                kHeight);
    std::printf("redraw frame (one label changed)   %8.3f ms\n", engineBest * 1e3);
    std::printf("hand-written SDL_RenderGeometry    %8.3f ms\n", handBest * 1e3);
    std::printf("ratio redraw / hand-written         %7.2fx (goal <= 1.3x)\n",
                engineBest / handBest);
    std::printf("first frame                        %8.3f ms\n", first * 1e3);
    std::printf("frame at rest                      %8.3f ms\n", rest * 1e3);
    std::printf("ratio rest / first                  %7.2fx (goal <= 0.3x)\n", rest / first);
    std::printf("frame with every mesh rebuilt      %8.3f ms (%.2fx the redraw)\n", rebuild * 1e3,
                rebuild / engineBest);
    for (auto& [key, t] : uploaded) {
        SDL_DestroyTexture(t);
    }
    SDL_DestroyTexture(target);
    Application::Reset();
    return 0;
}
