/*
 * Follows text from component settings to a laid-out label, and from a pointer position back to
 * the link under it. A label lays itself out again after its text, font, size or rectangle
 * changes, so the tests alternate setters with reads of the layout. Inline markup is first parsed
 * into shown text plus link and emoji positions; the inline label then turns those positions into
 * click areas and boxes. World coordinates have y pointing up, while positions inside a layout run
 * down from the rectangle's top-left corner.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "engine/assets/Asset.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/InlineMarkup.h"
#include "engine/ui/text/InlineText.h"
#include "engine/ui/text/TextLabel.h"

namespace {

using namespace engine;
using text::InlineMarkup;

// The application is reset before and after each test, so no scene object carries over from one to
// the next.
class LabelTest : public ::testing::Test {
  protected:
    void SetUp() override { Application::Reset(); }
    void TearDown() override { Application::Reset(); }

    // A label in a w x h rectangle centred on the world origin.
    template <class T>
    T* Make(float w, float h) {
        SceneObject* o = SceneObject::Create("label");
        // The rectangle is added and sized before the text component, so the first layout already
        // sees its final width.
        rect = o->AddComponent<LayoutRect>();
        rect->SetSize({w, h});
        return o->AddComponent<T>();
    }
    // Rectangle of the label made last, null until Make runs. The scene object holds the
    // component; the fixture just points at it.
    LayoutRect* rect = nullptr;
};

TEST_F(LabelTest, LayoutFollowsTextSettingsAndRectangle) {
    auto* label = Make<TextLabel>(50, 100);
    label->SetText("AAAA AAAA");
    // Each word is 4 x 10 = 40 wide, so one fits in 50 but both with the space between them do
    // not.
    EXPECT_EQ(label->layout().lines.size(), 2u);
    const float lineHeight = label->layout().lineHeight;
    // The preferred width is that of the unwrapped text, eight letters and a space, whereas the
    // preferred height below counts the two wrapped lines.
    EXPECT_FLOAT_EQ(label->preferredWidth(), 80 + label->Glyph(U' ', 14).advance);
    EXPECT_FLOAT_EQ(label->preferredHeight(), 2 * lineHeight);

    rect->SetSize({200, 100});  // a wider rectangle lays out again
    EXPECT_EQ(label->layout().lines.size(), 1u);
    label->SetFontSize(28);
    EXPECT_EQ(label->layout().glyphs[0].advance, label->Glyph(U'A', 28).advance);
    label->SetHorizontalOverflow(text::HorizontalOverflow::Overflow);
    label->SetAlignment(text::TextAnchor::MiddleCenter);
    const auto& l = label->layout();
    // A line's x is measured from the rectangle's left edge, so centring leaves half of the unused
    // width on that side.
    EXPECT_FLOAT_EQ(l.lines[0].x, (200 - l.lines[0].width) / 2);
    // The 200 x 100 rectangle is centred on the origin, which puts its top-left corner at (-100,
    // 50).
    EXPECT_FLOAT_EQ(label->boxTopLeft().x, -100);
    EXPECT_FLOAT_EQ(label->boxTopLeft().y, 50);

    // Glyph records of a text with the label's font.
    auto records = label->GlyphRecords("A中", 14);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].advance, 10);
    EXPECT_TRUE(records[1].found);
}

TEST_F(LabelTest, FontAssetIsUsedUntilDestroyed) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    std::string error;
    auto mono = Font::Decode({std::istreambuf_iterator<char>(in), {}}, "fonts/mono.ttf", "", error);
    ASSERT_NE(mono, nullptr) << error;
    auto* label = Make<TextLabel>(500, 100);
    label->SetText("iW");
    label->SetFont(mono);
    const auto& l = label->layout();
    // Equal advances for a narrow and a wide letter show that the monospaced asset is in use.
    EXPECT_EQ(l.glyphs[0].advance, l.glyphs[1].advance);
    DestroyImmediate(mono.get());
    EXPECT_EQ(label->font(), nullptr);
    const auto& fallback = label->layout();
    // Without the asset the label lays out again with the default chain, whose proportional face
    // makes 'i' narrower than 'W'.
    EXPECT_LT(fallback.glyphs[0].advance, fallback.glyphs[1].advance);
}

TEST_F(LabelTest, TemplateFieldsAreAppliedAndBadOnesSkipped) {
    // The components below are added by name instead of by C++ type, so the names are registered
    // first.
    RegisterTextComponents();
    SceneObject* o = SceneObject::Create("t");
    o->AddComponent<LayoutRect>();
    log::SetEnabled(false);
    // "Sideways" names no overflow mode. That one field keeps its default while the other fields
    // still take effect.
    auto* label = static_cast<TextLabel*>(
        o->AddComponent("TextLabel", nlohmann::json{{"text", "hi"},
                                                    {"fontSize", 20},
                                                    {"color", {1, 0, 0}},
                                                    {"alignment", "LowerRight"},
                                                    {"verticalOverflow", "Sideways"},
                                                    {"lineSpacing", 1.25}}));
    log::SetEnabled(true);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "hi");
    EXPECT_EQ(label->fontSize(), 20);
    // A colour given as three numbers gets an alpha of 1.
    EXPECT_EQ(label->color(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(label->alignment(), text::TextAnchor::LowerRight);
    EXPECT_EQ(label->verticalOverflow(), text::VerticalOverflow::Truncate);  // kept
    EXPECT_FLOAT_EQ(label->lineSpacing(), 1.25f);
    EXPECT_NE(o->AddComponent("InlineText", nlohmann::json{{"emojiSize", 20}}), nullptr);
}

TEST(InlineMarkupTest, Parse) {
    struct Case {
        const char* markup;
        const char32_t* shown;
        // Value, id, then the half-open range [first, end) in the shown text: "Shop" in "go Shop!"
        // is 3 to 7. The id is 0 when the tag has none.
        std::vector<std::tuple<std::string, int, std::size_t, std::size_t>> links;
        // Name, then the index of the U+FFFC character that stands for the emoji in the shown
        // text.
        std::vector<std::pair<std::string, std::size_t>> emojis;
    };
    // Tags that are not understood stay as literal text. A link left open runs to the end, so "to
    // the end" covers 5 to 15. Links do not nest: the inner opening tag stays as text and the
    // first closing tag ends the outer link, giving 0 to 16. A U+FFFC typed in the source becomes
    // U+FFFD, so it cannot pass for an emoji.
    const Case cases[] = {
        {"plain", U"plain", {}, {}},
        {"go <a href=\"shop\">Shop</a>!", U"go Shop!", {{"shop", 0, 3, 7}}, {}},
        {"<a href=\"a\">x</a><a href=\"b\" id=\"42\">y</a>",
         U"xy",
         {{"a", 0, 0, 1}, {"b", 42, 1, 2}},
         {}},
        {"hi<emoji name=\"smile\"/>!", U"hi\uFFFC!", {}, {{"smile", 2}}},
        {"<a href=\"p&amp;q\">&lt;b&gt;</a>", U"<b>", {{"p&q", 0, 0, 3}}, {}},
        {"open <a href=\"v\">to the end", U"open to the end", {{"v", 0, 5, 15}}, {}},
        {"<a>no href</a>", U"<a>no href</a>", {}, {}},
        {"stray </a> and <b>", U"stray </a> and <b>", {}, {}},
        {"<a href=\"o\">in <a href=\"i\">x</a>", U"in <a href=\"i\">x", {{"o", 0, 0, 16}}, {}},
        {"<a href=\"unclosed>x", U"<a href=\"unclosed>x", {}, {}},
        {"<emoji name=\"e\"><abbr>", U"\uFFFC<abbr>", {}, {{"e", 0}}},
        {"box \uFFFC char", U"box \uFFFD char", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        InlineMarkup m = InlineMarkup::Parse(c.markup);
        EXPECT_EQ(m.text, c.shown);
        // Stops here on a wrong count, because the loop below indexes the parsed links by the
        // expected number.
        ASSERT_EQ(m.links.size(), c.links.size());
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const auto& [value, id, first, end] = c.links[i];
            EXPECT_EQ(m.links[i].value, value);
            EXPECT_EQ(m.links[i].id, id);
            EXPECT_EQ(m.links[i].first, first);
            EXPECT_EQ(m.links[i].end, end);
        }
        ASSERT_EQ(m.emojis.size(), c.emojis.size());
        for (std::size_t i = 0; i < c.emojis.size(); ++i) {
            EXPECT_EQ(m.emojis[i].name, c.emojis[i].first);
            EXPECT_EQ(m.emojis[i].index, c.emojis[i].second);
        }
    }
}

TEST_F(LabelTest, ClickOnALinkRaisesTheLinkEventWithValueAndId) {
    // 'A' and 'B' are 10 wide at 14 px; the rectangle's top-left is at (-100, 20).
    auto* label = Make<InlineText>(200, 40);
    // With 10 per letter the first link spans 20 to 50 from the left edge, which is -80 to -50 in
    // world x. The second spans 60 to 80, or -40 to -20.
    label->SetText("AA<a href=\"shop\">AAA</a>A<a href=\"x\" id=\"7\">AA</a>");
    std::vector<std::pair<std::string, int>> clicks;
    label->AddLinkListener([&](const std::string& v, int id) { clicks.emplace_back(v, id); });
    const float y = 20 - 8;  // inside the first line
    struct Probe {
        float x;
        bool hit;
    };
    // The probes sit just inside and just outside the link edges, as with -51 and -45 around the
    // first link's end at -50.
    for (Probe p : {Probe{-95, false}, Probe{-75, true}, Probe{-51, true}, Probe{-45, false},
                    Probe{-35, true}, Probe{-21, true}, Probe{-19, false}}) {
        SCOPED_TRACE(p.x);
        EXPECT_EQ(label->Click({p.x, y}), p.hit);
    }
    // This point is at y = -18, still inside the rectangle whose bottom is -20, so being in the
    // rectangle is not enough for a hit.
    EXPECT_FALSE(label->Click({-75, y - 30}));  // below the only line
    using Clicks = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(clicks, (Clicks{{"shop", 0}, {"shop", 0}, {"x", 7}, {"x", 7}}));

    label->RemoveAllLinkListeners();
    // The return value says whether a link was hit, not whether a listener heard of it.
    EXPECT_TRUE(label->Click({-75, y}));
    EXPECT_EQ(clicks.size(), 4u);
}

TEST_F(LabelTest, ALinkWrappedOntoTwoLinesIsClickableOnBoth) {
    auto* label = Make<InlineText>(40, 100);
    // Four letters fill the 40-wide first line and two remain, so the second line covers world x
    // from -20 to 0.
    label->SetText("<a href=\"long\">AAAAAA</a>");
    int clicks = 0;
    label->AddLinkListener([&](const std::string&, int) { ++clicks; });
    const float lh = label->layout().lineHeight;
    ASSERT_EQ(label->layout().lines.size(), 2u);
    EXPECT_TRUE(label->Click({-15, 50 - lh / 2}));
    EXPECT_TRUE(label->Click({-15, 50 - 1.5f * lh}));
    EXPECT_FALSE(label->Click({15, 50 - 1.5f * lh}));  // past the second line's end
    EXPECT_EQ(clicks, 2);
}

TEST_F(LabelTest, EmojiAreFixedSizeBoxesCentredOnTheirLine) {
    auto* label = Make<InlineText>(200, 40);
    label->SetText("A<emoji name=\"smile\"/>A<emoji name=\"cry\"/>");
    auto boxes = label->emojiBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    const float lh = label->layout().lineHeight;
    EXPECT_EQ(boxes[0].name, "smile");
    EXPECT_FLOAT_EQ(boxes[0].size.x, 14);
    EXPECT_FLOAT_EQ(boxes[0].min.x, -100 + 10);
    // The line's centre is lh / 2 below the top at 20, and the box's lower edge is another 7 below
    // that.
    EXPECT_FLOAT_EQ(boxes[0].min.y, 20 - (lh + 14) / 2);
    EXPECT_EQ(boxes[1].name, "cry");
    // The second box starts after a letter, the first box and another letter: 10 + 14 + 10.
    EXPECT_FLOAT_EQ(boxes[1].min.x, -100 + 10 + 14 + 10);

    label->SetEmojiSize(30);
    // The earlier vector is a snapshot, so the boxes are fetched again after the size changes.
    boxes = label->emojiBoxes();
    EXPECT_FLOAT_EQ(boxes[1].size.y, 30);
    EXPECT_FLOAT_EQ(boxes[1].min.x, -100 + 10 + 30 + 10);
    EXPECT_FLOAT_EQ(label->preferredWidth(), 20 + 60);
    // Zero gives up the fixed size.
    label->SetEmojiSize(0);
    label->SetFontSize(20);  // boxes follow the font size
    EXPECT_FLOAT_EQ(label->emojiBoxes()[0].size.x, 20);
}

}  // namespace
