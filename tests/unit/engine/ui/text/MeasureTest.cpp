/*
 * Compares glyph records and text layout with numbers found by other means: advances read straight
 * from the rasteriser, a separate greedy wrap, and sums worked out by hand. Text is decoded to
 * UTF-32, measured through the default font chain, broken into lines and then placed in a box.
 * Line ranges index the decoded text, so a layout has to be read together with the string it was
 * made from. At 14 px the letter 'A' is 10 wide, and most expected positions rest on that.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sstream>
#include <string>
#include <vector>

#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/TextLayout.h"
#include "engine/ui/text/Utf.h"

namespace {

using namespace engine::text;

// This has to be the face that serves Latin text in the default chain, or the raw widths could not
// equal the layout's.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Advances read straight from the font with the rasteriser, independent of the layout code.
class RawFace {
  public:
    // The checks here are EXPECT because ASSERT returns from the function, which gtest does not
    // allow in a constructor.
    RawFace(const char* path, int size) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, path, 0, &face_), 0);
        // A width of 0 tells FreeType to use the same value as the height.
        EXPECT_EQ(FT_Set_Pixel_Sizes(face_, 0, size), 0);
    }
    ~RawFace() {
        // The face goes before the library, since closing the library also frees the faces still
        // open in it.
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    int Advance(char32_t c) {
        EXPECT_EQ(FT_Load_Char(face_, c, FT_LOAD_DEFAULT), 0);
        // FreeType gives advances in 1/64 pixel; adding 32 before the shift rounds to the nearest
        // pixel. For example 613 becomes 645 >> 6 = 10.
        return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
    }
    // A plain sum of advances with no kerning, so a line width equal to it has none either.
    int Width(const std::u32string& s) {
        int w = 0;
        for (char32_t c : s) {
            w += Advance(c);
        }
        return w;
    }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Cuts each line out of the text by its [first, end) range. Spaces hanging at a line's end belong
// to that range, so they are stripped before comparing.
std::vector<std::string> LineTexts(const TextLayout& layout, std::u32string_view text) {
    std::vector<std::string> out;
    for (const TextLine& line : layout.lines) {
        std::u32string s(text.substr(line.first, line.end - line.first));
        while (!s.empty() && s.back() == U' ') {
            s.pop_back();
        }
        out.push_back(EncodeUtf8(s));
    }
    return out;
}

// The default height leaves room for the line-breaking tests, so truncation does not remove lines
// they count.
TextSettings Box(float width, float height = 1000, int size = 14) {
    TextSettings s;
    s.size = size;
    s.width = width;
    s.height = height;
    return s;
}

TEST(GlyphRecords, DejaVuAt14GivesAnAdvanceOfTenAndIsCachedPerSize) {
    FontChain::SetDefaultFiles(FontChain::StandardFiles());  // an empty cache
    FontChain& font = FontChain::Default();
    GlyphRecord a = font.Glyph(U'A', 14);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.face, 0);
    EXPECT_EQ(a.advance, 10);
    EXPECT_EQ(a.size, 14);
    EXPECT_GT(a.width, 0);
    EXPECT_GT(a.height, 0);
    EXPECT_EQ(a.bearingY, a.height);  // 'A' sits on the baseline

    const std::size_t cached = font.cachedGlyphCount();
    font.Prepare(U"AAAA", 14);
    // Preparing a character already cached at this size adds no entry, however often it occurs in
    // the text.
    EXPECT_EQ(font.cachedGlyphCount(), cached);
    EXPECT_GT(font.Glyph(U'A', 28).advance, a.advance);
    // Size is part of the cache key: the same letter at 28 px adds exactly one entry.
    EXPECT_EQ(font.cachedGlyphCount(), cached + 1);

    // Out-of-range sizes are clamped rather than refused.
    EXPECT_EQ(font.Glyph(U'A', 0).size, FontChain::kMinSize);
    EXPECT_EQ(font.Glyph(U'A', 1 << 20).size, FontChain::kMaxSize);
}

TEST(GlyphRecords, CjkComesFromTheFallbackFace) {
    FontChain& font = FontChain::Default();
    // The record's face number indexes this list, so the fallback has to be present before it is
    // looked up.
    ASSERT_GE(font.faces().size(), 2u) << "the CJK fallback font is not installed";
    GlyphRecord zhong = font.Glyph(U'中', 14);
    EXPECT_TRUE(zhong.found);
    EXPECT_GE(zhong.face, 1);
    EXPECT_EQ(font.faces()[zhong.face]->familyName(), "WenQuanYi Micro Hei");
    EXPECT_GE(zhong.advance, 13);
    EXPECT_LE(zhong.advance, 15);

    // A character no face has is the missing-glyph box of the first face.
    GlyphRecord none = font.Glyph(0x10FFFD, 14);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.face, 0);
    EXPECT_GT(none.advance, 0);
}

TEST(LineBreaking, LatinParagraphMatchesAHandComputedGreedyWrap) {
    const std::string paragraph =
        "The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly "
        "and a lone sphinx of black quartz judges my vow";
    const float width = 130;
    RawFace raw(kDejaVu, 14);
    std::vector<std::string> expected;
    std::istringstream words(paragraph);
    std::string word, current;
    while (words >> word) {
        std::string candidate = current.empty() ? word : current + " " + word;
        // The candidate includes the joining space but no trailing one. A first word is accepted
        // whatever its width, because an empty line cannot be made shorter.
        if (!current.empty() && raw.Width(DecodeUtf8(candidate)) > width) {
            expected.push_back(current);
            candidate = word;
        }
        current = candidate;
    }
    // The loop stores a line only when the next word overflows it, so the last line is added here.
    expected.push_back(current);
    ASSERT_GE(expected.size(), 5u);

    const std::u32string text = DecodeUtf8(paragraph);
    TextLayout layout = TextLayout::Run(FontChain::Default(), text, Box(width));
    EXPECT_EQ(LineTexts(layout, text), expected);
    for (std::size_t j = 0; j < layout.lines.size(); ++j) {
        // Exact equality works because the advances are whole pixels, and it also shows that the
        // hanging space is left out of the width.
        EXPECT_EQ(layout.lines[j].width, raw.Width(DecodeUtf8(expected[j])));
        EXPECT_LE(layout.lines[j].width, width);
    }
}

TEST(LineBreaking, Rules) {
    // Widths in multiples of one character: 'A' is 10 wide at 14 px; CJK is 14.
    struct Case {
        const char* label;
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    // A line may fill the width exactly, as three letters do at 30. At 45, three CJK characters
    // (42) fit; a comma may not begin a line, so the character before it moves down too. An
    // opening bracket may not end a line and moves down likewise. At 60, two CJK characters and
    // four letters need 28 + 40 = 68, so the whole word wraps.
    const Case cases[] = {
        {"fits", "AAA", 30, {"AAA"}},
        {"long word breaks between characters", "AAAAAAA", 30, {"AAA", "AAA", "A"}},
        {"spaces hang at the line end", "AA     AA", 25, {"AA", "AA"}},
        {"newline always breaks", "A\nA", 1000, {"A", "A"}},
        {"CRLF is one break", "A\r\nA", 1000, {"A", "A"}},
        {"empty line kept", "A\n\nA", 1000, {"A", "", "A"}},
        {"CJK breaks per character", "中文字体排版", 45, {"中文字", "体排版"}},
        {"closing punctuation stays with its character",
         "中文字，排版",
         45,
         {"中文", "字，排", "版"}},
        {"opening punctuation stays with the next", "中文「字」", 45, {"中文", "「字」"}},
        {"Latin word beside CJK", "中文AAAA", 60, {"中文", "AAAA"}},
        {"at least one character per line", "AA", 1, {"A", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::u32string text = DecodeUtf8(c.text);
        TextLayout layout = TextLayout::Run(FontChain::Default(), text, Box(c.width));
        EXPECT_EQ(LineTexts(layout, text), c.lines);
    }
    // Without wrapping only newlines break.
    TextSettings s = Box(10);
    s.horizontalOverflow = HorizontalOverflow::Overflow;
    // The text is far wider than the box of 10 but stays on one line.
    EXPECT_EQ(TextLayout::Run(FontChain::Default(), U"AAAA AAAA", s).lines.size(), 1u);
}

TEST(Placement, AlignmentLineSpacingAndTruncation) {
    FontChain& font = FontChain::Default();
    const LineMetrics m = font.Line(14);
    // The line height has to differ from the font size, or the placements below could not tell the
    // two apart.
    ASSERT_GT(m.height, 14);
    const float lh = static_cast<float>(m.height);
    const std::u32string text = U"AA\nA";  // lines of width 20 and 10
    struct Case {
        TextAnchor anchor;
        // Left edges of the first and second line, then the top of the first, measured from the
        // box's top-left corner.
        float x0, x1, top;
    };
    const float H = 100, W = 100;
    // Each line is aligned by its own width: centring 20 and 10 in 100 gives 40 and 45, and right
    // alignment gives 80 and 90. Vertical alignment moves the block of two lines as a whole.
    const Case cases[] = {
        {TextAnchor::UpperLeft, 0, 0, 0},
        {TextAnchor::UpperCenter, 40, 45, 0},
        {TextAnchor::MiddleRight, 80, 90, (H - 2 * lh) / 2},
        {TextAnchor::LowerCenter, 40, 45, H - 2 * lh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        TextSettings s = Box(W, H);
        s.alignment = c.anchor;
        TextLayout layout = TextLayout::Run(font, text, s);
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_FLOAT_EQ(layout.lines[0].x, c.x0);
        EXPECT_FLOAT_EQ(layout.lines[1].x, c.x1);
        EXPECT_FLOAT_EQ(layout.lines[0].top, c.top);
        EXPECT_FLOAT_EQ(layout.lines[1].top, c.top + lh);
        // Pen positions follow the advances from the line's left edge.
        ASSERT_EQ(layout.glyphs.size(), 3u);
        // The newline produces no glyph, which is why there are three; the second 'A' starts one
        // advance of 10 after the first.
        EXPECT_FLOAT_EQ(layout.glyphs[1].x, c.x0 + 10);
        EXPECT_FLOAT_EQ(layout.glyphs[0].baseline, c.top + m.ascender);
    }

    TextSettings spaced = Box(W, H);
    spaced.lineSpacing = 1.5f;
    TextLayout layout = TextLayout::Run(font, text, spaced);
    EXPECT_FLOAT_EQ(layout.lines[1].top, 1.5f * lh);
    // The spacing factor counts for the last line as well: 2 x 1.5 line heights.
    EXPECT_FLOAT_EQ(layout.height, 3 * lh);

    // Truncation keeps the lines that fit in full; overflow keeps them all.
    const std::u32string three = U"A\nA\nA";
    TextSettings tight = Box(W, 2 * lh + 1);
    EXPECT_EQ(TextLayout::Run(font, three, tight).lines.size(), 2u);
    // The line count is taken before truncation, so a caller can tell that a line was dropped.
    EXPECT_EQ(TextLayout::Run(font, three, tight).lineCount, 3u);
    tight.height = lh - 1;
    EXPECT_TRUE(TextLayout::Run(font, three, tight).lines.empty());
    tight.verticalOverflow = VerticalOverflow::Overflow;
    EXPECT_EQ(TextLayout::Run(font, three, tight).lines.size(), 3u);
}

TEST(Placement, PreferredSizes) {
    FontChain& font = FontChain::Default();
    const float lh = static_cast<float>(font.Line(14).height);
    const std::u32string text = U"AAAA AAAA";
    TextSettings s = Box(50, 1);  // wraps into two lines; the box height does not matter
    // Preferred width ignores wrapping, 8 x 10 plus the space, while preferred height wraps at the
    // box's width of 50.
    EXPECT_FLOAT_EQ(PreferredWidth(font, text, s), 80 + font.Glyph(U' ', 14).advance);
    EXPECT_FLOAT_EQ(PreferredHeight(font, text, s), 2 * lh);
    EXPECT_FLOAT_EQ(PreferredWidth(font, U"", s), 0);
    // Empty text has no height at all, not that of one blank line.
    EXPECT_FLOAT_EQ(PreferredHeight(font, U"", s), 0);
    // CJK is measured through the fallback: two characters are twice one.
    EXPECT_FLOAT_EQ(PreferredWidth(font, U"中文", s), 2 * PreferredWidth(font, U"中", s));
}

TEST(Placement, InlineBoxesFlowAsUnbreakableCharacters) {
    FontChain& font = FontChain::Default();
    std::u32string text = U"AA";
    text += kInlineBoxChar;
    text += U"AA";
    text += kInlineBoxChar;
    // Boxes are matched to the placeholder characters in order. The first line takes 20 + 14 + 20
    // = 54 of the 60 available; the second box would make it 74, so it wraps alone to x = 0.
    const InlineBox boxes[] = {{14, 14}, {20, 20}};
    TextLayout layout = TextLayout::Run(font, text, Box(60), boxes);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_FLOAT_EQ(layout.lines[0].width, 20 + 14 + 20);
    ASSERT_EQ(layout.glyphs.size(), 6u);
    EXPECT_TRUE(layout.glyphs[2].box);
    EXPECT_FLOAT_EQ(layout.glyphs[2].x, 20);
    EXPECT_TRUE(layout.glyphs[5].box);
    EXPECT_FLOAT_EQ(layout.glyphs[5].boxWidth, 20);
    EXPECT_FLOAT_EQ(layout.glyphs[5].x, 0);
}

TEST(Utf, InvalidBytesBecomeReplacementCharacters) {
    // The literal is split because the hex escape would otherwise take the 'b' as another digit.
    EXPECT_EQ(DecodeUtf8("a\xff"
                         "b"),
              U"a\uFFFDb");
    // Two bytes of an unfinished three-byte sequence give one replacement character, not one each.
    EXPECT_EQ(DecodeUtf8("\xe4\xb8"), U"\uFFFD");
    EXPECT_EQ(EncodeUtf8(DecodeUtf8("中文 ok")), "中文 ok");
}

}  // namespace
