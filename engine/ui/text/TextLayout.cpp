/*
 * Turns a text into characters placed in a box. TextLayout::Run measures every character, breaks
 * the text into raw lines from those advances, decides how many lines are visible, and then walks
 * a pen along each visible line to place its characters. Indices refer to the original text
 * throughout, which lets callers map a placed glyph back to its character. The preferred-size
 * functions run the same layout with limits lifted and keep one dimension of the result.
 */
#include "engine/ui/text/TextLayout.h"

#include <algorithm>
#include <string>

#include "engine/ui/text/FontChain.h"

namespace engine::text {

namespace {

// MayBreakBetween consults these sets only when neither neighbour is a space, so a line may still
// break between a space and a closing bracket.
constexpr std::u32string_view kClosing =
    U",.;:!?)]}%\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF01\uFF09\u300D\u300F\u3011\u3009"
    U"\u300B\u3015\uFF5D\uFF3D\u2026\u30FC\u3005\u309D\u309E\u30FD\u30FE\uFF05";
constexpr std::u32string_view kOpening =
    U"([{\uFF08\u300C\u300E\u3010\u3008\u300A\u3014\uFF5B\uFF3B\u2018\u201C";

bool Contains(std::u32string_view set, char32_t c) {
    return set.find(c) != std::u32string_view::npos;
}

// Each character's record (inline boxes get their box's width as advance) and advance.
struct Measured {
    // All filled vectors are as long as the text and share its indices; boxes stays empty when the
    // text has no box character.
    std::vector<GlyphRecord> records;
    std::vector<float> advances;
    std::vector<InlineBox> boxes;  // per character; only set for inline boxes
};

Measured Measure(FontChain& font, std::u32string_view text, int size,
                 std::span<const InlineBox> boxes) {
    Measured m;
    m.records.resize(text.size());
    m.advances.resize(text.size());
    std::size_t boxIndex = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == kInlineBoxChar) {
            if (m.boxes.empty()) {
                m.boxes.resize(text.size());
            }
            // The n-th box character takes the n-th box; once the boxes run out, the rest get zero
            // size.
            m.boxes[i] = boxIndex < boxes.size() ? boxes[boxIndex] : InlineBox{};
            ++boxIndex;
            m.advances[i] = m.boxes[i].width;
        } else if (c != U'\n' && c != U'\r') {
            // Newlines and carriage returns skip this and keep the zero advance that resize gave
            // them.
            m.records[i] = font.Glyph(c, size);
            m.advances[i] = static_cast<float>(m.records[i].advance);
        }
    }
    return m;
}

// A line before alignment and truncation; end is exclusive, and width leaves out trailing spaces
// that the range still contains.
struct RawLine {
    std::size_t first, end;
    float width;
};

// Greedy line breaking: each line takes characters until the next one would pass the
// width, then breaks at the last opportunity on the line (or before that character).
std::vector<RawLine> BreakLines(std::u32string_view text, bool wrap, float width,
                                const std::vector<float>& advances) {
    std::vector<RawLine> lines;
    if (text.empty()) {
        return lines;
    }
    // Closes a line. Four characters "ab" plus two spaces, with advances 8, 8, 4 and 4, keep the
    // range [0, 4) but get a width of 16.
    auto finish = [&](std::size_t first, std::size_t end) {
        std::size_t last = end;
        while (last > first && IsBreakingSpace(text[last - 1])) {
            --last;
        }
        float w = 0;
        for (std::size_t k = first; k < last; ++k) {
            w += advances[k];
        }
        lines.push_back({first, end, w});
    };
    std::size_t lineStart = 0;
    std::size_t lastBreak = std::u32string_view::npos;
    float x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\n') {
            // For "a\r\nb" the first line is [0, 1), without the carriage return, and the next
            // starts at 3.
            finish(lineStart, i > lineStart && text[i - 1] == U'\r' ? i - 1 : i);
            lineStart = i + 1;
            lastBreak = std::u32string_view::npos;
            x = 0;
            continue;
        }
        if (c == U'\r') {
            continue;  // zero width; "\r\n" breaks once
        }
        const float adv = advances[i];
        // Recorded before the width test, so a break directly in front of the character that
        // overflows can be used at once.
        if (i > lineStart && MayBreakBetween(text[i - 1], c)) {
            lastBreak = i;
        }
        // Spaces never cause a wrap, and the first character of a line is always accepted, so a
        // box narrower than one character still makes progress.
        if (wrap && !IsBreakingSpace(c) && i > lineStart && x + adv > width) {
            const std::size_t at =
                lastBreak != std::u32string_view::npos && lastBreak > lineStart ? lastBreak : i;
            finish(lineStart, at);
            lineStart = at;
            lastBreak = std::u32string_view::npos;
            x = 0;
            // Characters after the break move to the new line, so their advances are added up
            // again. With width 30 and advances of 10, "a bcd" overflows at c; the break is at 2,
            // b carries over with x at 10, and the lines become "a " and "bcd".
            for (std::size_t k = at; k < i; ++k) {
                x += advances[k];
            }
        }
        x += adv;
    }
    // The rest of the text is the last line. A text ending in a newline therefore gets an empty
    // final line, which counts toward the height.
    finish(lineStart, text.size());
    return lines;
}

}  // namespace

bool IsBreakingSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0x3000;
}

// Broad code point ranges that also take in CJK punctuation and fullwidth forms, which is why
// MayBreakBetween still has to consult the opening and closing sets.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool MayBreakBetween(char32_t before, char32_t after) {
    if (IsBreakingSpace(after)) {
        return false;  // spaces stay at the end of the line they follow
    }
    if (IsBreakingSpace(before)) {
        return true;
    }
    // One wide neighbour is enough: a Latin letter beside a CJK character allows a break, while
    // two Latin letters do not.
    const bool wide =
        IsCjk(before) || IsCjk(after) || before == kInlineBoxChar || after == kInlineBoxChar;
    return wide && !Contains(kClosing, after) && !Contains(kOpening, before);
}

TextLayout TextLayout::Run(FontChain& font, std::u32string_view text, const TextSettings& settings,
                           std::span<const InlineBox> boxes) {
    TextLayout layout;
    const int size = FontChain::ClampSize(settings.size);
    const LineMetrics metrics = font.Line(size);
    layout.ascender = metrics.ascender;
    layout.lineHeight = static_cast<float>(metrics.height) * settings.lineSpacing;
    const Measured measured = Measure(font, text, size, boxes);
    const bool wrap = settings.horizontalOverflow == HorizontalOverflow::Wrap;
    std::vector<RawLine> raw = BreakLines(text, wrap, settings.width, measured.advances);
    layout.lineCount = raw.size();

    std::size_t visible = raw.size();
    if (settings.verticalOverflow == VerticalOverflow::Truncate) {
        // Counts the lines that fit: a line height of 14 in a box 30 high gives 2, as a third
        // would need 42. The small tolerance keeps float rounding from dropping a line that fits
        // exactly.
        visible = 0;
        while (visible < raw.size() &&
               layout.lineHeight * static_cast<float>(visible + 1) <= settings.height + 1e-3f) {
            ++visible;
        }
    }
    layout.height = layout.lineHeight * static_cast<float>(visible);

    // Depends on TextAnchor listing three columns per row: MiddleRight is 5, giving column 2 and
    // row 1.
    const int column = static_cast<int>(settings.alignment) % 3;
    const int row = static_cast<int>(settings.alignment) / 3;
    // Negative when overflowing lines are taller than the box: 30 in a box of 20, centred, starts
    // at -5 and spills equally above and below.
    const float top = row == 0   ? 0.0f
                      : row == 1 ? (settings.height - layout.height) / 2
                                 : settings.height - layout.height;

    layout.glyphs.reserve(visible == 0 ? 0 : raw[visible - 1].end - raw[0].first);
    for (std::size_t j = 0; j < visible; ++j) {
        const RawLine& r = raw[j];
        TextLine line;
        line.first = r.first;
        line.end = r.end;
        line.width = r.width;
        line.top = top + layout.lineHeight * static_cast<float>(j);
        // The width excludes trailing spaces, so right-aligned text ends at the box edge and its
        // spaces lie beyond it.
        line.x = column == 0   ? 0.0f
                 : column == 1 ? (settings.width - r.width) / 2
                               : settings.width - r.width;
        layout.width = std::max(layout.width, r.width);
        const float baseline = line.top + static_cast<float>(metrics.ascender);
        float pen = line.x;
        for (std::size_t i = r.first; i < r.end; ++i) {
            // A carriage return gets no glyph, and neither do newlines, so a glyph's place in the
            // vector can differ from its index in the text.
            if (text[i] == U'\r') {
                continue;
            }
            PlacedGlyph g;
            g.index = i;
            g.x = pen;
            g.baseline = baseline;
            g.advance = measured.advances[i];
            if (text[i] == kInlineBoxChar) {
                g.box = true;
                g.boxWidth = measured.boxes[i].width;
                g.boxHeight = measured.boxes[i].height;
            } else {
                g.glyph = measured.records[i];
            }
            pen += g.advance;
            layout.glyphs.push_back(g);
        }
        layout.lines.push_back(line);
    }
    return layout;
}

float PreferredWidth(FontChain& font, std::u32string_view text, const TextSettings& settings,
                     std::span<const InlineBox> boxes) {
    TextSettings s = settings;
    // Without wrapping the box width has no effect on the result, and showing all lines keeps a
    // hidden one from being left out of the maximum.
    s.horizontalOverflow = HorizontalOverflow::Overflow;
    s.verticalOverflow = VerticalOverflow::Overflow;
    return TextLayout::Run(font, text, s, boxes).width;
}

float PreferredHeight(FontChain& font, std::u32string_view text, const TextSettings& settings,
                      std::span<const InlineBox> boxes) {
    TextSettings s = settings;
    // Wrapping stays as set, so the height follows from settings.width; only the cut at the box
    // height is lifted.
    s.verticalOverflow = VerticalOverflow::Overflow;
    return TextLayout::Run(font, text, s, boxes).height;
}

}  // namespace engine::text
