/*
 * Gives rendering tests a scene, a screen size and an offscreen SDL backend of their own, and puts
 * the global state back afterwards. A test builds canvases and images with the helpers, calls Draw
 * to render and read back a frame, then checks single pixels or compares the whole frame with a
 * stored PNG. The application, sorting layers and screen size are global, so SetUp and TearDown
 * both reset them. Scene positions count up from the bottom, while frame pixels count down from
 * the top.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/assets/Asset.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/Png.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SortingLayers.h"
#include "support/ImageFile.h"

namespace engine {

// The macro must be a string literal, because the path is joined to it at compile time. This
// folder lies in the source tree and is written only when an update is asked for.
inline const std::filesystem::path kGoldenDir =
    CORVANE_SOURCE_DIR "/tests/unit/engine/render/golden";
inline const std::filesystem::path kTmp = CORVANE_TEST_TMP "/render";

// Small scenes drawn with the offscreen SDL backend, at 64 x 36 pixels unless a test sets another
// screen size.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::Reset();
        SortingLayers::Reset();
        Screen::SetSize({64, 36});
        std::string error;
        // A failure here is fatal in SetUp, so the test body is skipped and cannot use a null
        // backend. TearDown still runs.
        sdl = SdlRenderBackend::CreateOffscreen(error);
        ASSERT_NE(sdl, nullptr) << error;
        std::filesystem::create_directories(kTmp);
    }
    // The backend is still alive during this reset unless a test moved it out: members are
    // destroyed after TearDown.
    void TearDown() override {
        Application::Reset();
        SortingLayers::Reset();
        Screen::SetSize({1280, 720});
    }

    // A canvas; a nested one covers its parent's rectangle.
    Canvas* MakeCanvas(const std::string& name, SceneObject* parent = nullptr) {
        Canvas* c = SceneObject::Create(name, parent)->AddComponent<Canvas>();
        if (parent != nullptr) {
            // Anchors at the parent's opposite corners with a zero size delta make the rectangle
            // equal to the parent's.
            c->rect()->SetAnchorMin({0, 0});
            c->rect()->SetAnchorMax({1, 1});
            c->rect()->SetSizeDelta({0, 0});
        }
        return c;
    }
    // An image over [x, x + w] x [y, y + h] of its parent, from the bottom-left corner.
    Image* MakeImage(SceneObject* parent, float x, float y, float w, float h, Color color) {
        Image* image = SceneObject::Create("image", parent)->AddComponent<Image>();
        LayoutRect* r = image->rect();
        // With both anchors and the pivot at the corner, the position is the image's own
        // lower-left corner and the size delta is its full size.
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetAnchoredPosition({x, y});
        r->SetSizeDelta({w, h});
        image->SetColor(color);
        return image;
    }
    // Can return null when no frame could be read, so tests assert on the result before using it.
    std::shared_ptr<RenderTarget> Draw() {
        CanvasRenderer::DrawFrame(*sdl, Screen::size(), {0, 0, 0, 1});
        return sdl->ReadFrame();
    }
    static std::array<int, 3> PixelAt(const RenderTarget& t, int x, int yFromTop) {
        // Four bytes per pixel, rows from the top: in a frame 64 wide, (10, 10) starts at byte
        // (640 + 10) * 4 = 2600. Alpha is dropped.
        const std::uint8_t* p = t.pixels().data() + (yFromTop * t.width() + x) * 4;
        return {p[0], p[1], p[2]};
    }

    // Compares the frame with a committed PNG pixel by pixel. On a difference (or with
    // CORVANE_UPDATE_GOLDEN set, which rewrites the PNG) the actual image is written to
    // the test folder beside a copy of the expected one.
    void ExpectGolden(const RenderTarget& frame, const std::string& name) {
        const std::filesystem::path golden = kGoldenDir / (name + ".png");
        const std::filesystem::path actual = kTmp / (name + ".actual.png");
        std::string error;
        // The PNG is rewritten before it is decoded, so an update run also compares the frame with
        // what was just saved.
        if (std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr) {
            ASSERT_TRUE(WritePng(frame, golden.string(), error)) << error;
        }
        std::shared_ptr<Texture> expected = testsupport::DecodeImageFile(golden.string(), error);
        ASSERT_NE(expected, nullptr) << golden << ": " << error;
        bool same = expected->width() == frame.width() && expected->height() == frame.height();
        EXPECT_TRUE(same) << "size " << frame.width() << "x" << frame.height() << ", expected "
                          << expected->width() << "x" << expected->height();
        // Unequal sizes skip the loops, since both images are indexed with the frame's width. The
        // first difference ends them, giving one failure instead of thousands.
        for (int y = 0; same && y < frame.height(); ++y) {
            for (int x = 0; same && x < frame.width(); ++x) {
                const std::uint8_t* a = frame.pixels().data() + (y * frame.width() + x) * 4;
                const std::uint8_t* e = expected->pixels().data() + (y * frame.width() + x) * 4;
                if (a[0] != e[0] || a[1] != e[1] || a[2] != e[2]) {
                    ADD_FAILURE() << name << ": first difference at (" << x << ", " << y
                                  << ") from the top-left: rgb " << int(a[0]) << " " << int(a[1])
                                  << " " << int(a[2]) << ", expected " << int(e[0]) << " "
                                  << int(e[1]) << " " << int(e[2]) << "; actual image in "
                                  << actual;
                    same = false;
                }
            }
        }
        if (!same) {
            WritePng(frame, actual.string(), error);
            // Without overwriting, a copy left by an earlier run would make copy_file throw.
            std::filesystem::copy_file(golden, kTmp / (name + ".expected.png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    std::unique_ptr<SdlRenderBackend> sdl;
};

}  // namespace engine
