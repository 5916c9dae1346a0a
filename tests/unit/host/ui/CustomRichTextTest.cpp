#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/text/Utf.h"
#include "host/ui/CustomRichText.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

using namespace engine;
using Corvane::CustomRichText;

// Advances of DejaVu Sans at 14 px read straight from the rasteriser, not through the
// text layer.
class RawAdvances {
  public:
    RawAdvances() {
        FT_Init_FreeType(&library_);
        FT_New_Face(library_, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face_);
        FT_Set_Pixel_Sizes(face_, 0, 14);
    }
    ~RawAdvances() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    float operator()(char32_t c) {
        FT_Load_Char(face_, c, FT_LOAD_DEFAULT);
        return static_cast<float>((face_->glyph->advance.x + 32) >> 6);
    }
    float Width(const std::string& s) {
        float w = 0;
        for (char32_t c : text::DecodeUtf8(s)) {
            w += (*this)(c);
        }
        return w;
    }
    // Greedy cut of `s` into pieces: the first starts `used` units into a line of width
    // `width`, each piece ends where the next character would pass the line's end.
    std::vector<std::string> Cut(const std::string& s, float width, float used = 0) {
        std::vector<std::string> out;
        std::u32string piece;
        float x = used;
        for (char32_t c : text::DecodeUtf8(s)) {
            if (x + (*this)(c) > width && !piece.empty()) {
                out.push_back(text::EncodeUtf8(piece));
                piece.clear();
                x = 0;
            }
            piece += c;
            x += (*this)(c);
        }
        out.push_back(text::EncodeUtf8(piece));
        return out;
    }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

class RichTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::Reset();
        std::string error;
        auto prefab = ObjectTemplate::Parse(
            R"({"name": "text_for_rich", "rect": {"size": [160, 30]},
                "components": [{"type": "TextLabel", "fields": {"fontSize": 20}}]})",
            "prefabs/ui/chat/text_for_rich.prefab", "prefabs/ui/chat.kelbund", error);
        ASSERT_NE(prefab, nullptr) << error;
        CustomRichText::SetTemplate(prefab);
    }
    void TearDown() override {
        CustomRichText::SetTemplate(nullptr);
        Application::Reset();
    }

    // A point-anchored w x h rectangle, as scripts hand in (an image, say).
    static LayoutRect* Box(float w, float h) {
        auto* rect = SceneObject::Create("image")->AddComponent<LayoutRect>();
        rect->SetSize({w, h});
        return rect;
    }
    static std::string TextOf(LayoutRect* piece) {
        auto* label = piece->GetComponent<TextLabel>();
        return label != nullptr ? label->text() : "[rect]";
    }
    // The texts of each laid-out line's pieces ("[rect]" for a rectangle).
    static std::vector<std::vector<std::string>> Lines(const CustomRichText& rich) {
        std::vector<std::vector<std::string>> out;
        for (const auto& line : rich.childs) {
            out.emplace_back();
            for (const auto& piece : line) {
                out.back().push_back(TextOf(piece.Get()));
            }
        }
        return out;
    }
    // A piece's anchor box in units of the rich text's box: x from the left, y from the top.
    struct Span {
        float left, right, top, bottom;
    };
    static Span SpanOf(const CustomRichText& rich, LayoutRect* piece) {
        const Vec2 box = rich.Rect()->rectSize();
        return {piece->anchorMin().x * box.x, piece->anchorMax().x * box.x,
                (1 - piece->anchorMax().y) * box.y, (1 - piece->anchorMin().y) * box.y};
    }

    RawAdvances raw;
};

TEST_F(RichTextTest, TextsAreCutIntoOnePiecePerLineSegment) {
    const float W = 150;
    auto* rich = CustomRichText::Create(W);
    const std::string first = "Hello";
    const std::string second = "the quick brown fox jumps over the lazy dog";
    rich->AddText(first, 14);
    rich->AddText(second, Color{1, 0, 0, 1}, 14);
    rich->DrawOrRefresh(false);

    // The short text fits where the line starts; the long one continues after it and
    // wraps where the next character would pass W.
    std::vector<std::string> cut = raw.Cut(second, W, raw.Width(first));
    ASSERT_GE(cut.size(), 3u);
    std::vector<std::vector<std::string>> expected = {{first, cut[0]}};
    for (std::size_t i = 1; i < cut.size(); ++i) {
        expected.push_back({cut[i]});
    }
    EXPECT_EQ(Lines(*rich), expected);

    // Each piece is as wide as its characters' advances and as high as the size plus 8;
    // a piece's label carries its run's look and the template's copy of everything else.
    ASSERT_EQ(rich->elements().size(), cut.size() + 1);
    for (const auto& e : rich->elements()) {
        EXPECT_EQ(e.original_size.x, raw.Width(TextOf(e.rect.Get())));
        EXPECT_EQ(e.original_size.y, 14 + CustomRichText::_edge);
        EXPECT_EQ(e.type, Corvane::RichType::Rect);
    }
    auto* piece = rich->childs[0][1]->GetComponent<TextLabel>();
    EXPECT_EQ(piece->fontSize(), 14);
    EXPECT_EQ(piece->color(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(piece->sceneObject()->name(), "text_for_rich");

    // The box grows to the lines; the pieces fill their anchor boxes, left-aligned with
    // 3 units after each, centred on their lines.
    EXPECT_EQ(rich->m_height, 22.0f * cut.size());
    EXPECT_EQ(rich->Rect()->rectSize(), (Vec2{W, 22.0f * cut.size()}));
    const Span a = SpanOf(*rich, rich->childs[0][0].Get());
    const Span b = SpanOf(*rich, rich->childs[0][1].Get());
    const Span c = SpanOf(*rich, rich->childs[1][0].Get());
    EXPECT_FLOAT_EQ(a.left, 0);
    EXPECT_FLOAT_EQ(a.right, raw.Width(first) + 3);
    EXPECT_FLOAT_EQ(b.left, a.right);
    EXPECT_NEAR(c.top, 22, 1e-3);
    EXPECT_NEAR(c.bottom, 44, 1e-3);
    EXPECT_NEAR(rich->childs[1][0]->rectSize().x, raw.Width(cut[1]) + 3, 1e-3);
}

TEST_F(RichTextTest, RectanglesFlowLikeWords) {
    auto* rich = CustomRichText::Create(100);
    LayoutRect* small = Box(60, 30);
    LayoutRect* wide = Box(50, 10);
    LayoutRect* huge = Box(130, 40);
    rich->AddRect(huge);
    rich->AddRect(small);
    rich->AddRect(wide->sceneObject());                  // through its scene object
    rich->AddRect(SceneObject::Create("no rectangle"));  // logged and skipped
    rich->DrawOrRefresh(true);

    // The first, wider than W at the start of a line, closes an empty line of height 0,
    // sits alone and passes W; the others start new lines where they do not fit. Four
    // lines, the empty one included: never right-aligned.
    EXPECT_EQ(Lines(*rich),
              (std::vector<std::vector<std::string>>{{}, {"[rect]"}, {"[rect]"}, {"[rect]"}}));
    EXPECT_EQ(rich->line_heights, (std::vector<float>{0, 40, 30, 10}));
    EXPECT_EQ(rich->max_width, 130);
    EXPECT_EQ(small->sceneObject()->parent(), rich->sceneObject());
    const Span h = SpanOf(*rich, huge);
    EXPECT_FLOAT_EQ(h.left, 0);
    EXPECT_FLOAT_EQ(h.right, 133);
    EXPECT_NEAR(h.top, 0, 1e-3);
    EXPECT_NEAR(h.bottom, 40, 1e-3);
    EXPECT_NEAR(SpanOf(*rich, wide).top, 70, 1e-3);
}

TEST_F(RichTextTest, OnlyAOneLineMessageOfTheLocalPlayerIsRightAligned) {
    auto* rich = CustomRichText::Create(200);
    LayoutRect* icon = Box(20, 20);
    rich->AddRect(icon);
    rich->AddText("AAAAA", 14);  // 50 wide
    rich->DrawOrRefresh(true);
    ASSERT_EQ(rich->childs.size(), 1u);
    LayoutRect* text = rich->childs[0][1].Get();
    EXPECT_FLOAT_EQ(SpanOf(*rich, text).right, 200);
    EXPECT_FLOAT_EQ(SpanOf(*rich, text).left, 147);
    EXPECT_FLOAT_EQ(SpanOf(*rich, icon).right, 147);
    EXPECT_FLOAT_EQ(SpanOf(*rich, icon).left, 124);
    // Centred vertically: the 22-high text fills the line, the icon sits in its middle.
    EXPECT_NEAR(SpanOf(*rich, icon).top, 1, 1e-3);

    auto* two = CustomRichText::Create(60);
    two->AddText("AAAAA AAAAA", 14);
    two->DrawOrRefresh(true);
    ASSERT_EQ(two->childs.size(), 2u);
    EXPECT_FLOAT_EQ(SpanOf(*two, two->childs[0][0].Get()).left, 0);
}

TEST_F(RichTextTest, ARefreshFlowsEarlierPiecesWithoutCuttingThemAgain) {
    auto* rich = CustomRichText::Create(100);
    rich->AddText("AAAA AAAA AAAA", 14);  // 80 + 80 + 40 with DejaVu's spaces
    rich->DrawOrRefresh(false);
    const auto lines = Lines(*rich);
    std::vector<Vec2> sizes;
    for (const auto& e : rich->elements()) {
        sizes.push_back(e.original_size);
    }

    rich->DrawOrRefresh(false);
    EXPECT_EQ(Lines(*rich), lines);
    ASSERT_EQ(rich->elements().size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(rich->elements()[i].original_size, sizes[i]);
        EXPECT_NEAR(rich->elements()[i].rect->rectSize().x, sizes[i].x + 3, 1e-3);
    }
    // New elements continue after the last piece.
    rich->AddText("B", 14);
    rich->DrawOrRefresh(false);
    EXPECT_EQ(Lines(*rich).back().back(), "B");
    EXPECT_EQ(Lines(*rich).size(), lines.size());
}

TEST_F(RichTextTest, MaxElementDropsTheOldestBeforeLayout) {
    auto* rich = CustomRichText::Create(1000);
    LayoutRect* image = Box(10, 10);
    rich->AddRect(image);
    rich->AddText("one", 14);
    rich->DrawOrRefresh(false);  // two elements: the image and a piece
    Ref<LayoutRect> piece = rich->elements()[1].rect;
    for (const char* s : {"a", "b", "c", "d", "e"}) {
        rich->AddText(s, 14);
    }
    rich->MaxElement = 5;
    rich->DrawOrRefresh(false);

    EXPECT_EQ(Lines(*rich), (std::vector<std::vector<std::string>>{{"a", "b", "c", "d", "e"}}));
    // A script's rectangle is detached and kept; the rich text's own piece goes away.
    EXPECT_EQ(image->sceneObject()->parent(), nullptr);
    Application::Instance().RunFrame();
    EXPECT_EQ(piece.Get(), nullptr);
    EXPECT_NE(Ref<LayoutRect>(image).Get(), nullptr);

    // Texts never laid out are simply dropped when they are the oldest.
    rich->AddText("f", 14);
    rich->AddText("g", 14);
    rich->MaxElement = 2;
    rich->DrawOrRefresh(false);
    EXPECT_EQ(Lines(*rich), (std::vector<std::vector<std::string>>{{"f", "g"}}));
}

TEST_F(RichTextTest, UnderlinesRepeatTheUnderscoreAcrossThePiece) {
    ASSERT_EQ(raw(U'_'), 7);
    auto* rich = CustomRichText::Create(200);
    rich->AddText("AAAAA", Color{0, 1, 0, 1}, 14, true);  // preferred width 50
    rich->DrawOrRefresh(false);
    LayoutRect* piece = rich->childs[0][0].Get();
    ASSERT_EQ(piece->sceneObject()->childCount(), 1u);
    SceneObject* line = piece->sceneObject()->children()[0];
    auto* label = line->GetComponent<TextLabel>();
    EXPECT_EQ(label->text(), "_______");  // trunc(50 / 7)
    EXPECT_EQ(label->alignment(), text::TextAnchor::MiddleCenter);
    EXPECT_EQ(label->color(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(line->GetComponent<LayoutRect>()->rectSize(), piece->rectSize());
}

TEST_F(RichTextTest, MaxWidthOnlyGrows) {
    auto* rich = CustomRichText::Create(500);
    rich->AddText("AAAAAAAAAA", 14);
    rich->DrawOrRefresh(false);
    EXPECT_EQ(rich->GetMaxWidth(), 100);
    rich->MaxElement = 1;
    rich->AddText("A", 14);
    rich->DrawOrRefresh(false);
    EXPECT_EQ(Lines(*rich), (std::vector<std::vector<std::string>>{{"A"}}));
    EXPECT_EQ(rich->GetMaxWidth(), 100);
}

// The cases the layout rules leave open: none may lose text, loop or divide by zero.
TEST_F(RichTextTest, OpenCasesKeepEveryCharacterAndFiniteAnchors) {
    // A text whose first character does not fit after a rectangle starts on the next
    // line as one piece, instead of leaving that character alone on a line.
    auto* rich = CustomRichText::Create(100);
    rich->AddRect(Box(95, 20));
    rich->AddText("AAAA", 14);
    rich->DrawOrRefresh(false);
    EXPECT_EQ(Lines(*rich), (std::vector<std::vector<std::string>>{{"[rect]"}, {"AAAA"}}));

    // A box that does not wrap measures W at creation too.
    SceneObject* o = SceneObject::Create("flat");
    o->AddComponent<LayoutRect>()->SetSize({80, 40});
    auto* flat = static_cast<CustomRichText*>(
        o->AddComponent("CustomRichText", nlohmann::json{{"mVertical", false}}));
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(flat->mVertical);
    EXPECT_EQ(flat->Width(), 80);

    // One that had no width measures its anchors against its widest line.
    auto* noWrap = CustomRichText::Create(0);
    noWrap->mVertical = false;
    noWrap->AddText("AAAA", 14);
    noWrap->AddRect(Box(20, 0));
    noWrap->DrawOrRefresh(false);
    ASSERT_EQ(noWrap->childs.size(), 1u);
    for (const auto& piece : noWrap->childs[0]) {
        for (float v : {piece->anchorMin().x, piece->anchorMax().x, piece->anchorMin().y,
                        piece->anchorMax().y}) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
    EXPECT_FLOAT_EQ(noWrap->childs[0][0]->anchorMax().x, 43.0f / 66);

    auto* empty = CustomRichText::Create(100);
    empty->AddRect(Box(10, 0));
    empty->DrawOrRefresh(false);
    EXPECT_EQ(empty->childs.size(), 0u);  // a last line of height 0 is not closed
    empty->AddRect(Box(200, 0));
    empty->DrawOrRefresh(false);  // the wide one closes the first's line, of height 0
    ASSERT_EQ(empty->childs.size(), 1u);
    // A layout of height 0 puts its pieces on the top edge.
    EXPECT_EQ(empty->childs[0][0]->anchorMin().y, 1);

    // Before a template arrived, pieces are labels in the default font.
    CustomRichText::SetTemplate(nullptr);
    auto* early = CustomRichText::Create(100);
    early->AddText("AAAA", 14);
    early->DrawOrRefresh(false);
    EXPECT_EQ(Lines(*early), (std::vector<std::vector<std::string>>{{"AAAA"}}));
    EXPECT_EQ(early->elements()[0].original_size.x, 40);
}

// A text with a click function is a button: a real click on any of its pieces calls it.
class RichTextClickTest : public engine::testing::UiTest {};

TEST_F(RichTextClickTest, ClickingALinkPieceCallsItsFunction) {
    CustomRichText* rich = CustomRichText::Create(60);
    rich->sceneObject()->SetParent(canvas->sceneObject());
    auto* box = rich->Rect();
    box->SetAnchorMin({0, 1});
    box->SetAnchorMax({0, 1});
    box->SetPivot({0, 1});
    box->SetAnchoredPosition({0, 0});
    int clicks = 0;
    rich->AddText("AAAA", 14);                                              // 40 of the 60
    rich->AddText("BBBB", Color{0, 0, 1, 1}, 14, true, [&] { ++clicks; });  // wraps
    rich->DrawOrRefresh(false);
    ASSERT_EQ(rich->childs.size(), 2u);

    auto centre = [](LayoutRect* r) {
        const auto c = r->GetWorldCorners();
        return Vec2{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
    };
    Click(centre(rich->childs[0][0].Get()));  // plain text
    EXPECT_EQ(clicks, 0);
    Click(centre(rich->childs[0][1].Get()));  // the link's first piece
    Click(centre(rich->childs[1][0].Get()));  // and its second, on the next line
    EXPECT_EQ(clicks, 2);
}

}  // namespace
