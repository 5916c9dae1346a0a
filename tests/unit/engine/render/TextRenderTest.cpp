/*
 * Renders text labels to an offscreen frame and inspects the pixels, then looks at the two caches
 * behind them: the glyph atlases and the canvas meshes. Labels are placed with y counted from the
 * bottom of the screen, while pixels are read with rows counted from the top, so expected rows are
 * the screen height minus the layout's y. The atlas tests work on GlyphAtlas and font chains
 * without drawing a frame. The mesh test draws repeatedly and compares the build counter before
 * and after each frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/render/GlyphAtlas.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/text/Utf.h"
#include "tests/unit/engine/render/RenderFixture.h"

namespace engine {
namespace {

class TextRenderTest : public RenderTest {
  protected:
    // Anchors and pivot all sit at the parent's bottom-left corner, so x and y give the label's
    // own bottom-left corner and the size delta is its full size.
    TextLabel* MakeLabel(SceneObject* parent, float x, float y, float w, float h, Color color,
                         const std::string& text, int size) {
        auto* label = SceneObject::Create("label", parent)->AddComponent<TextLabel>();
        LayoutRect* r = label->rect();
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetAnchoredPosition({x, y});
        r->SetSizeDelta({w, h});
        label->SetColor(color);
        label->SetText(text);
        label->SetFontSize(size);
        return label;
    }
    // Pixels of the frame inside [x0, x1) x [y0, y1) (from the top-left) that are not the
    // background `bg`.
    static int InkIn(const RenderTarget& f, int x0, int y0, int x1, int y1, std::array<int, 3> bg) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // The comparison is exact, so faint antialiased edges count as ink too.
                n += PixelAt(f, x, y) != bg ? 1 : 0;
            }
        }
        return n;
    }
};

TEST_F(TextRenderTest, WrappedLatinAndCjkTextDrawsFromTheGlyphAtlas) {
    // On a screen 56 high, the first label (y 18, height 36) covers rows 2..37 from the top, and
    // the masked viewport (y 0, height 16) covers rows 40..55.
    Screen::SetSize({96, 56});
    Canvas* c = MakeCanvas("c");
    MakeImage(c->sceneObject(), 0, 0, 96, 56, {0.1f, 0.1f, 0.3f, 1});
    // Two lines: "Coin 42" then the CJK line wrapped below it.
    TextLabel* latin = MakeLabel(c->sceneObject(), 2, 18, 92, 36, {1, 1, 0, 1},
                                 "Coin 42 \xE9\x87\x91\xE5\xB8\x81\xE9\x80\x81\xE8\xBE\xBE", 14);
    // A label at half alpha, cut by a mask to its left half.
    Image* viewport = MakeImage(c->sceneObject(), 2, 0, 30, 16, {0, 0, 0, 0});
    // The viewport is 30 wide and its label 94, so without the mask the text would run on past
    // column 31. The viewport's own image has alpha 0 and leaves no ink to confuse the counts.
    viewport->sceneObject()->AddComponent<RectMask>();
    viewport->sceneObject()->AddComponent<InteractionGroup>()->alpha = 0.5f;
    MakeLabel(viewport->sceneObject(), 0, 0, 94, 16, {1, 1, 1, 1}, "WWWWWWWW", 12);

    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(latin->layout().lines.size(), 2u) << "the CJK run wraps onto its own line";
    // The background colour in bytes: 0.1 * 255 = 25.5 rounds to 26 and 0.3 * 255 = 76.5 to 77.
    const std::array<int, 3> bg{26, 26, 77};
    // Latin glyphs on the first line, CJK glyphs on the second, nothing past the box.
    EXPECT_GT(InkIn(*frame, 2, 2, 60, 16, bg), 40);
    EXPECT_GT(InkIn(*frame, 2, 18, 60, 34, bg), 80);
    EXPECT_EQ(InkIn(*frame, 60, 18, 96, 34, bg), 0);
    // Glyph centres show the label's colour in full.
    bool yellow = false;
    // Searches both lines and stops at the first fully yellow pixel. One is enough to show that
    // full coverage reaches the label's colour without blending in background.
    for (int y = 2; y < 34 && !yellow; ++y) {
        for (int x = 2; x < 60 && !yellow; ++x) {
            yellow = PixelAt(*frame, x, y) == std::array<int, 3>{255, 255, 0};
        }
    }
    EXPECT_TRUE(yellow);
    // The masked label: ink inside the mask, none beyond it; at half alpha no pixel is
    // brighter than half white over the background.
    EXPECT_GT(InkIn(*frame, 2, 40, 32, 56, bg), 20);
    EXPECT_EQ(InkIn(*frame, 32, 40, 96, 56, bg), 0);
    for (int x = 2; x < 32; ++x) {
        for (int y = 40; y < 56; ++y) {
            // Half white over a red of 26 is 26 + (255 - 26) / 2 = 140.5, so at most 141.
            EXPECT_LE(PixelAt(*frame, x, y)[0], 141) << x << ", " << y;
        }
    }
    ExpectGolden(*frame, "text");
}

TEST_F(TextRenderTest, GlyphsOffTheWholePixelGridDrawTheirTexelsOneToOne) {
    Screen::SetSize({64, 200});
    Canvas* c = MakeCanvas("c");
    MakeImage(c->sceneObject(), 0, 0, 64, 200, {0, 0, 0, 1});
    // The ink of the label in rows [y0, y0 + 20), trimmed to its bounding box.
    auto ink = [](const RenderTarget& frame, int y0) {
        // The box starts inverted, so the first inked pixel sets all four sides. Without ink it
        // stays inverted, the loops below do not run and the result is empty.
        int left = 64, right = 0, top = y0 + 20, bottom = y0;
        for (int y = y0; y < y0 + 20; ++y) {
            for (int x = 0; x < 64; ++x) {
                if (PixelAt(frame, x, y)[0] != 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        // Only the values are kept, row by row, so two labels compare equal wherever their ink
        // sits within its band.
        std::vector<int> out;
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                out.push_back(PixelAt(frame, x, y)[0]);
            }
        }
        return out;
    };
    // Labels at whole pixels and at fractions of a pixel in both directions: each shows
    // the same pixels.
    const float fractions[] = {0, 0.25f, 0.5f, 0.75f, 0.33f, 0.66f, 0.5f, 0.1f, 0.9f};
    for (int i = 0; i < 9; ++i) {
        // The array is read forwards for x and backwards for y, so the two offsets vary
        // separately: label 1 is shifted by 0.25 and 0.9. Label 0 gets 0 for both and serves as
        // the reference. A step of 22 for labels 20 high leaves a gap, so a shift of less than a
        // pixel does not reach the next band.
        MakeLabel(c->sceneObject(), 2 + fractions[i], 2 + i * 22 + fractions[(9 - i) % 9], 60, 20,
                  {1, 1, 1, 1}, "tHpj", 14);
    }
    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    // Label i's band starts at row 200 - 2 - i * 22 - 20: row 178 for label 0 and row 2 for label
    // 8.
    const std::vector<int> aligned = ink(*frame, 200 - 2 - 20);
    ASSERT_FALSE(aligned.empty());
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(ink(*frame, 200 - 2 - i * 22 - 20), aligned) << "label " << i;
    }
}

TEST_F(TextRenderTest, AtlasPagesHoldEachGlyphOnceAndOverflowIntoNewPages) {
    text::FontChain& chain = text::FontChain::Default();
    GlyphAtlas atlas(chain, 200);
    const text::GlyphRecord space = chain.Glyph(U' ', 200);
    // A space has no ink, so it takes no room and its entry names no page.
    EXPECT_EQ(atlas.Get(space).page, -1);
    // Holds copies of the entries, not references, so the later lookups are compared with what was
    // first handed out.
    std::vector<std::pair<text::GlyphRecord, GlyphAtlas::Entry>> seen;
    for (char32_t c : text::DecodeUtf8("ABCDEFGHIJKLMNOPQRSTUVWXYZ\xE9\x87\x91\xE5\xB8\x81")) {
        const text::GlyphRecord g = chain.Glyph(c, 200);
        seen.emplace_back(g, atlas.Get(g));
    }
    EXPECT_GE(atlas.pageCount(), 2u) << "200 px glyphs do not all fit one page";
    for (const auto& [glyph, entry] : seen) {
        // Asked again: the same place, nothing packed twice.
        const GlyphAtlas::Entry& again = atlas.Get(glyph);
        EXPECT_EQ(again.page, entry.page);
        EXPECT_EQ(again.uv.x, entry.uv.x);
        // The page holds the glyph's coverage in its alpha channel, white in its colour.
        text::GlyphBitmap bitmap;
        // Rendered afresh from the font as the reference for what the atlas page should contain.
        ASSERT_TRUE(chain.Render(glyph, bitmap));
        ASSERT_EQ(entry.width, bitmap.width);
        const Texture& page = *atlas.page(entry.page);
        // The uv values are fractions of the page size. Rounding is needed because a float product
        // such as 56.99999 has to give texel 57, where a plain cast would give 56.
        const int x0 = static_cast<int>(std::lround(entry.uv.x * page.width()));
        const int y0 = static_cast<int>(std::lround(entry.uv.y * page.height()));
        // Ends both loops at the first difference, so a bad glyph is reported once and not for
        // each texel.
        bool same = true;
        for (int y = 0; y < bitmap.height && same; ++y) {
            for (int x = 0; x < bitmap.width && same; ++x) {
                const std::uint8_t* p =
                    page.pixels().data() + ((y0 + y) * page.width() + x0 + x) * 4;
                same = p[0] == 255 && p[3] == bitmap.coverage[y * bitmap.width + x];
            }
        }
        EXPECT_TRUE(same) << "glyph U+" << std::hex << static_cast<int>(glyph.codepoint);
    }
    // Glyphs on one page never overlap.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        for (std::size_t j = i + 1; j < seen.size(); ++j) {
            const GlyphAtlas::Entry &a = seen[i].second, &b = seen[j].second;
            if (a.page == b.page) {
                // Two boxes are apart if one ends before the other begins on either axis. Touching
                // edges are allowed, hence <= and not <.
                EXPECT_TRUE(a.uv.x + a.uv.width <= b.uv.x || b.uv.x + b.uv.width <= a.uv.x ||
                            a.uv.y + a.uv.height <= b.uv.y || b.uv.y + b.uv.height <= a.uv.y)
                    << i << " and " << j;
            }
        }
    }
}

TEST_F(TextRenderTest, AtlasesOfFontChainsThatAreGoneAreLetGo) {
    // The atlases are shared between tests, so the count below is only exact from an empty start.
    GlyphAtlas::ClearAll();
    // A chain without fonts will do, because no glyph is asked of it.
    auto gone = std::make_unique<text::FontChain>(
        "gone", std::vector<std::shared_ptr<text::FontChain::Slot>>{});
    GlyphAtlas::For(*gone, 12);
    GlyphAtlas::For(*gone, 14);
    GlyphAtlas::For(text::FontChain::Default(), 12);
    EXPECT_EQ(GlyphAtlas::count(), 3u);
    gone.reset();
    GlyphAtlas& kept = GlyphAtlas::For(text::FontChain::Default(), 12);
    EXPECT_EQ(GlyphAtlas::count(), 3u) << "an atlas found does not sweep";
    // Making a new atlas is what triggers the sweep: of three, the two of the destroyed chain go
    // and the new one is added, leaving two.
    GlyphAtlas::For(text::FontChain::Default(), 16);
    EXPECT_EQ(GlyphAtlas::count(), 2u);
    // The surviving atlas keeps its address, so references to it stay valid across a sweep.
    EXPECT_EQ(&GlyphAtlas::For(text::FontChain::Default(), 12), &kept);
}

TEST_F(TextRenderTest, MeshesAreBuiltAgainOnlyWhenWhatTheyShowChanges) {
    Canvas* c = MakeCanvas("c");
    Image* image = MakeImage(c->sceneObject(), 0, 0, 10, 10, {1, 0, 0, 1});
    TextLabel* label = MakeLabel(c->sceneObject(), 0, 10, 60, 20, {1, 1, 1, 1}, "rest", 12);
    // Added before the first draw, so the group is already part of the state at rest.
    InteractionGroup* group = c->sceneObject()->AddComponent<InteractionGroup>();
    Draw();
    const GraphicMeshCache& meshes = CanvasRenderer::meshes();
    std::uint64_t builds = meshes.builds();
    std::shared_ptr<RenderTarget> first = Draw();
    EXPECT_EQ(meshes.builds(), builds) << "a frame at rest builds nothing";

    const std::vector<uint8_t> pixels = first->pixels();
    const struct {
        const char* what;
        std::function<void()> change;
        // How many meshes the next frame has to build. The group's alpha reaches both the image
        // and the label, hence 2; setting type and fill amount together still costs one build.
        int rebuilt;
    } cases[] = {
        {"text", [&] { label->SetText("moved"); }, 1},
        {"colour",
         [&] {
             image->SetColor({0, 1, 0, 1});
         },
         1},
        {"position",
         [&] {
             image->rect()->SetAnchoredPosition({3, 0});
         },
         1},
        {"size",
         [&] {
             label->rect()->SetSizeDelta({40, 20});
         },
         1},
        {"group alpha", [&] { group->alpha = 0.5f; }, 2},
        {"fill",
         [&] {
             image->type = Image::Type::Filled;
             image->SetFillAmount(0.5f);
         },
         1},
        {"nothing", [] {}, 0},
    };
    // The changes pile up from case to case, so the counter is read anew each time and a case is
    // measured against the state the previous one left.
    for (const auto& change : cases) {
        change.change();
        builds = meshes.builds();
        Draw();
        EXPECT_EQ(meshes.builds() - builds, static_cast<std::uint64_t>(change.rebuilt))
            << change.what;
    }
    // Guards the opposite mistake to needless builds: cached meshes that still show the old state.
    EXPECT_NE(Draw()->pixels(), pixels);
    // A destroyed graphic's mesh goes at the end of the frame it is no longer drawn in.
    DestroyImmediate(label->sceneObject());
    Draw();
    // Only the image's mesh is left.
    EXPECT_EQ(meshes.size(), 1u);
}

}  // namespace
}  // namespace engine
