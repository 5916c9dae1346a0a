/*
 * Checks drawing from three sides: exact pixels of canvas scenes drawn through the offscreen SDL
 * backend, the path from the application's render phase to screen capture, and the choice between
 * drawing a frame and showing the last one again. The pixel tests build a scene, draw it and
 * sample points just inside and outside the edges that matter, then compare the whole frame with a
 * stored image. The repeat test needs no pixels, so it uses a headless backend that counts calls.
 * The test that installs a global backend must also remove it, or later tests would find it.
 */
#include <gtest/gtest.h>

#include "tests/unit/engine/render/RenderFixture.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Camera.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/HeadlessRenderBackend.h"
#include "engine/render/Png.h"
#include "engine/render/Renderers.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SortingLayers.h"
#include "engine/ui/widgets/ScrollView.h"

namespace engine {
namespace {

// Images are placed from the bottom but sampled from the top: one at height y with size h covers
// rows 36 - y - h to 35 - y. The green block, 12 high at 22, is on rows 2 to 13, so the sample at
// row 10 hits it.
TEST_F(RenderTest, CanvasesDrawInSortingOrderWithGroupsMasksAndImageTypes) {
    // A canvas of order 1, created first: a green block.
    Canvas* front = MakeCanvas("front");
    front->sortingOrder = 1;
    MakeImage(front->sceneObject(), 44, 22, 16, 12, {0, 1, 0, 1});
    // The canvas of order 0 draws below it: a grey floor, a red square half cut off by a
    // mask, a texture of four coloured pixels, a bar filled to 0.3, a yellow square...
    Canvas* back = MakeCanvas("back");
    MakeImage(back->sceneObject(), 0, 0, 64, 36, {0.25f, 0.25f, 0.25f, 1});
    Image* viewport = MakeImage(back->sceneObject(), 2, 2, 10, 10, {0, 0, 0, 0});
    viewport->sceneObject()->AddComponent<RectMask>();
    // Positions are relative to the viewport, so the red square runs from x = 2 + 5 = 7 to 17 and
    // the mask cuts it at 12. Samples at x = 9 and 13 lie on either side of the cut. The viewport
    // itself has alpha 0, so at x = 4 the grey floor shows.
    MakeImage(viewport->sceneObject(), 5, 0, 10, 10, {1, 0, 0, 1});
    // Pixel rows are given top first: red and green, then blue and white. Drawn at 8 x 8, each
    // covers a 4 x 4 block, and the samples fall well inside the blocks.
    auto texture =
        std::make_shared<Texture>("quarters.png", "", 2, 2,
                                  std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0,
                                                            255, 255, 255, 255, 255, 255});
    MakeImage(back->sceneObject(), 16, 2, 8, 8, {1, 1, 1, 1})->SetTexture(texture);
    Image* bar = MakeImage(back->sceneObject(), 28, 2, 30, 6, {0, 1, 1, 1});
    bar->type = Image::Type::Filled;
    // The filled part ends at x = 28 + 0.3 * 30 = 37, between the samples at 30 and 50.
    bar->SetFillAmount(0.3f);
    MakeImage(back->sceneObject(), 30, 18, 14, 14, {1, 1, 0, 1});
    // ... and a nested canvas overriding sorting with order 2 puts a blue square at
    // alpha 0.5 (from an interaction group) above both.
    Canvas* raised = MakeCanvas("raised", back->sceneObject());
    raised->overrideSorting = true;
    raised->sortingOrder = 2;
    Image* blue = MakeImage(raised->sceneObject(), 36, 14, 14, 14, {0, 0, 1, 1});
    // The image's own colour is opaque, so any mixing comes from the group's alpha. Over the grey
    // floor, blue becomes 0.5 * 255 + 0.5 * 64, about 160, and red and green drop from 64 to 32.
    blue->sceneObject()->AddComponent<InteractionGroup>()->alpha = 0.5f;

    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width(), 64);
    ASSERT_EQ(frame->height(), 36);
    const struct {
        const char* what;
        int x, y;  // from the top-left
        std::array<int, 3> rgb;
    } cases[] = {
        {"masked off", 4, 30, {64, 64, 64}},
        {"inside the mask", 9, 30, {255, 0, 0}},
        {"past the mask", 13, 30, {64, 64, 64}},
        {"texture's top-left pixel", 18, 28, {255, 0, 0}},
        {"texture's bottom-right pixel", 22, 32, {255, 255, 255}},
        {"filled part", 30, 31, {0, 255, 255}},
        {"unfilled part", 50, 31, {64, 64, 64}},
        {"order 1 over order 0", 56, 10, {0, 255, 0}},
        {"half blue over yellow", 40, 12, {128, 128, 128}},
        {"half blue over green", 46, 10, {0, 128, 128}},
        {"half blue over grey", 48, 20, {32, 32, 160}},
    };
    for (const auto& c : cases) {
        const std::array<int, 3> got = PixelAt(*frame, c.x, c.y);
        for (int i = 0; i < 3; ++i) {
            // Blending gives halves such as 127.5, so a channel may round either way.
            EXPECT_NEAR(got[i], c.rgb[i], 1) << c.what << " at (" << c.x << ", " << c.y << ")";
        }
    }
    // The samples say which rule broke; the stored image catches changes anywhere else in the
    // frame.
    ExpectGolden(*frame, "canvases");

    // The same scene draws the same pixels again.
    std::shared_ptr<RenderTarget> again = Draw();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pixels(), frame->pixels());
}

TEST_F(RenderTest, SlicedImagesKeepTheirBordersAndScrollViewsShowOnlyTheirViewport) {
    Canvas* c = MakeCanvas("c");
    // A 6 x 6 texture: a 2-pixel white border around a red centre, sliced at 2 pixels and
    // stretched to 30 x 16.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Columns and rows 0, 1, 4 and 5 are white, which matches the sprite's border of 2 on
            // each side.
            const bool border = x < 2 || x > 3 || y < 2 || y > 3;
            px.insert(px.end(), {255, static_cast<std::uint8_t>(border ? 255 : 0),
                                 static_cast<std::uint8_t>(border ? 255 : 0), 255});
        }
    }
    auto texture = std::make_shared<Texture>("frame.png", "", 6, 6, px);
    auto sprite = std::make_shared<Sprite>("frame", "", texture, SpriteRect{0, 0, 6, 6}, 0.5f, 0.5f,
                                           SpriteBorder{2, 2, 2, 2});
    Image* sliced = MakeImage(c->sceneObject(), 2, 18, 30, 16, {1, 1, 1, 1});
    sliced->SetSprite(sprite);
    // Plain stretching would widen the side borders to 2 * 30 / 6 = 10 pixels. Sliced, they stay 2
    // wide, so x = 3 is white and x = 4 is already red.
    sliced->type = Image::Type::Sliced;
    // A 20 x 20 viewport at (40, 8), masked, over content of three 20 x 20 bands (green
    // on top, then blue, then yellow) scrolled to a quarter: the viewport shows the lower half
    // of the blue band and the upper half of the yellow one.
    Image* viewport = MakeImage(c->sceneObject(), 40, 8, 20, 20, {0.2f, 0.2f, 0.2f, 1});
    viewport->sceneObject()->AddComponent<RectMask>();
    // The content is transparent and only carries the bands. At -40 its top edge meets the
    // viewport's top, which is the unscrolled position.
    Image* content = MakeImage(viewport->sceneObject(), 0, -40, 20, 60, {0, 0, 0, 0});
    MakeImage(content->sceneObject(), 0, 40, 20, 20, {0, 1, 0, 1});
    MakeImage(content->sceneObject(), 0, 20, 20, 20, {0, 0, 1, 1});
    MakeImage(content->sceneObject(), 0, 0, 20, 20, {1, 1, 0, 1});
    auto* scroll = viewport->sceneObject()->AddComponent<ScrollView>();
    scroll->content = Ref<LayoutRect>(content->rect());
    scroll->horizontal = false;
    // The content is 60 high and the viewport 20, leaving 40 to scroll. A quarter up from the
    // bottom is 10, so content heights 10 to 30 are visible, with the change from yellow to blue
    // at 20 in the middle.
    scroll->SetVerticalNormalizedPosition(0.25f);

    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    const struct {
        const char* what;
        int x, y;  // from the top-left
        std::array<int, 3> rgb;
    } cases[] = {
        {"top-left corner", 2, 2, {255, 255, 255}},
        {"top border, 2 px", 16, 3, {255, 255, 255}},
        {"below the top border", 16, 4, {255, 0, 0}},
        {"stretched centre", 16, 10, {255, 0, 0}},
        {"left border", 3, 10, {255, 255, 255}},
        {"right of the left border", 4, 10, {255, 0, 0}},
        {"right border", 30, 10, {255, 255, 255}},
        {"bottom border", 16, 16, {255, 255, 255}},
        {"viewport top: the blue band", 50, 9, {0, 0, 255}},
        {"viewport bottom: the yellow band", 50, 26, {255, 255, 0}},
        {"above the viewport: green cut off", 50, 5, {0, 0, 0}},
        {"below the viewport: yellow cut off", 50, 30, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PixelAt(*frame, c.x, c.y), c.rgb)
            << c.what << " at (" << c.x << ", " << c.y << ")";
    }
    ExpectGolden(*frame, "sliced_and_scroll");
}

TEST_F(RenderTest, TheRenderPhaseDrawsEachFrameAndReleasedTexturesDrawNothing) {
    Canvas* c = MakeCanvas("c");
    auto texture = std::make_shared<Texture>("white.png", "", 1, 1,
                                             std::vector<std::uint8_t>{255, 255, 255, 255});
    Image* image = MakeImage(c->sceneObject(), 0, 0, 64, 36, {1, 0, 1, 1});
    image->SetTexture(texture);
    // The fixture's pointer is null after the move, so Draw must not be called in this test from
    // here on. Frames are read from the installed backend instead.
    RenderBackend::Install(std::move(sdl));
    // The blue clear colour differs from the magenta image, so a pixel shows whether the image was
    // drawn.
    CanvasRenderer::Attach({0, 0, 1, 1});
    Application::Instance().RunFrame();
    std::shared_ptr<RenderTarget> frame = RenderBackend::Current().ReadFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(PixelAt(*frame, 10, 10), (std::array<int, 3>{255, 0, 255}));
    // Screen capture reads the frame from the lower-left; parts off the screen stay.
    MakeImage(c->sceneObject(), 0, 0, 1, 1, {0, 1, 0, 1});
    Application::Instance().RunFrame();
    // The filler 7 occurs in none of the colours drawn, so bytes that the capture leaves alone can
    // be told apart.
    std::vector<std::uint8_t> rgba(2 * 2 * 4, 7);
    ASSERT_TRUE(ScreenCapture::Read(-1, 0, 2, 2, rgba));
    // The rectangle is placed from the lower-left, but its rows are stored top first: the green
    // pixel at the screen's corner comes out in the second row. Column -1 is off the screen and
    // keeps its 7s.
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{7, 7, 7, 7, 255, 0, 255, 255,  //
                                               7, 7, 7, 7, 0, 255, 0, 255}));
    // A frame at rest, shown again without drawing, reads the same.
    Application::Instance().RunFrame();
    // A fresh buffer makes sure that the second capture really writes the pixels, rather than
    // leaving the first result in place.
    std::vector<std::uint8_t> again(2 * 2 * 4, 7);
    ASSERT_TRUE(ScreenCapture::Read(-1, 0, 2, 2, again));
    EXPECT_EQ(again, rgba);

    image->SetTexture(nullptr);
    texture.reset();  // the backend's copy goes with it
    // This texture claims 1 x 1 but holds no bytes. The image is still enabled and tinted magenta,
    // so the blue pixel below means that it was skipped, not drawn as a plain block.
    image->SetTexture(
        std::make_shared<Texture>("empty.png", "", 1, 1, std::vector<std::uint8_t>{}));
    Application::Instance().RunFrame();
    frame = RenderBackend::Current().ReadFrame();
    EXPECT_EQ(PixelAt(*frame, 10, 10), (std::array<int, 3>{0, 0, 255}));

    // Drawing is detached before its backend is taken away. Both are global and would otherwise
    // last beyond this test.
    CanvasRenderer::Detach();
    RenderBackend::Install(nullptr);
    EXPECT_FALSE(ScreenCapture::Read(0, 0, 2, 2, rgba));
}

// Counts the frames drawn and the frames shown again.
class CountingBackend : public HeadlessRenderBackend {
  public:
    void BeginFrame(int width, int height, Color clear) override {
        ++drawn;
        // The base class still gets the call, so the counter behaves like a normal headless
        // backend while drawing.
        HeadlessRenderBackend::BeginFrame(width, height, clear);
    }
    void RepeatFrame() override { ++repeated; }
    int drawn = 0;
    int repeated = 0;
};

TEST_F(RenderTest, AFrameThatWouldShowTheSameIsShownAgainWithoutDrawing) {
    CountingBackend backend;
    Canvas* c = MakeCanvas("c");
    Image* image = MakeImage(c->sceneObject(), 0, 0, 10, 10, {1, 0, 0, 1});
    Camera* camera = SceneObject::Create("camera")->AddComponent<Camera>();
    auto frame = [&] { CanvasRenderer::DrawFrame(backend, Screen::size(), {0, 0, 0, 1}); };
    frame();
    // Nothing changed since the first call, so this one must end in RepeatFrame.
    frame();
    EXPECT_EQ(backend.drawn, 1);
    EXPECT_EQ(backend.repeated, 1);
    // The changes build on each other: each starts from the scene the previous one left, which has
    // already been drawn and shown at rest.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a graphic",
         [&] {
             image->SetColor({0, 1, 0, 1});
         }},
        {"the screen's size",
         [&] {
             Screen::SetSize({32, 36});
         }},
        {"a camera's clear colour",
         [&] {
             camera->backgroundColor = {1, 1, 1, 1};
         }},
        {"drawing order",
         [&] {
             MakeImage(c->sceneObject(), 0, 0, 4, 4, {1, 1, 1, 1});
         }},
        {"a mask", [&] { c->sceneObject()->AddComponent<RectMask>(); }},
        {"a graphic gone", [&] { image->SetEnabled(false); }},
    };
    for (const auto& change : changes) {
        change.change();
        // Taken after the change but before the frame, so the change itself must not draw. The
        // first frame then adds one, and the second adds nothing, which shows that the new state
        // was remembered.
        const int drawn = backend.drawn;
        frame();
        EXPECT_EQ(backend.drawn, drawn + 1) << change.what;
        frame();
        EXPECT_EQ(backend.drawn, drawn + 1) << change.what << ", then at rest";
    }
    // A new backend has no last frame to show, wherever it lives.
    {
        // Rebuilding the backend in place keeps its address, so a renderer that knew its last
        // backend by address alone would repeat here and leave the new count at 0. The lambda's
        // reference stays valid, and the object is destroyed normally at the end of the test.
        backend.~CountingBackend();
        new (&backend) CountingBackend();
        frame();
        EXPECT_EQ(backend.drawn, 1);
    }
    // Renderers seen by a camera are drawn every frame.
    SceneObject::Create("quad")->AddComponent<QuadRenderer>();
    // The scene stays the same between the two calls, yet both must draw, unlike the canvas-only
    // frames above.
    const int drawn = backend.drawn;
    frame();
    frame();
    EXPECT_EQ(backend.drawn, drawn + 2);
}

// Needs neither the fixture nor SDL, as it drives the backend directly.
TEST(HeadlessRenderTest, FramesReadBackAsTheirClearColour) {
    HeadlessRenderBackend headless;
    // Before the first frame there is nothing to read, and the result is null, not an empty image.
    EXPECT_EQ(headless.ReadFrame(), nullptr);
    headless.BeginFrame(4, 2, {1, 0, 0, 1});
    headless.EndFrame();
    std::shared_ptr<RenderTarget> frame = headless.ReadFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), 4);
    EXPECT_EQ(frame->height(), 2);
    // Steps over whole pixels of four bytes: 4 x 2 pixels make 32 bytes and eight rounds.
    for (std::size_t i = 0; i < frame->pixels().size(); i += 4) {
        EXPECT_EQ(frame->pixels()[i], 255);
        EXPECT_EQ(frame->pixels()[i + 1], 0);
    }
}

}  // namespace
}  // namespace engine
