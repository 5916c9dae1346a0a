#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Vector.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/text/FontChain.h"
#include "engine/ui/text/TextLayout.h"

namespace engine {

class Font;
class LayoutRect;

// A text label: a graphic showing a text drawn with a font asset (or the default font) at
// a pixel size, in the layout rectangle of its scene object, with alignment, wrapping,
// overflow and line spacing; its colour is the graphic's. The layout is computed when asked for and
// kept until the text, a setting or the rectangle's size changes; glyphs are measured once per
// font, size and character.
class TextLabel : public Graphic {
    CORVANE_COMPONENT("TextLabel")

  public:
    const std::string& text() const { return text_; }
    void SetText(std::string text);
    // Null: the default font. A destroyed font reads as null.
    std::shared_ptr<Font> font() const;
    void SetFont(std::shared_ptr<Font> font);
    int fontSize() const { return settings_.size; }
    void SetFontSize(int size);
    text::TextAnchor alignment() const { return settings_.alignment; }
    void SetAlignment(text::TextAnchor anchor);
    text::HorizontalOverflow horizontalOverflow() const { return settings_.horizontalOverflow; }
    void SetHorizontalOverflow(text::HorizontalOverflow overflow);
    text::VerticalOverflow verticalOverflow() const { return settings_.verticalOverflow; }
    void SetVerticalOverflow(text::VerticalOverflow overflow);
    float lineSpacing() const { return settings_.lineSpacing; }
    void SetLineSpacing(float spacing);

    // The width of the text unwrapped and its height wrapped at the rectangle's width.
    float preferredWidth();
    float preferredHeight();
    // The laid-out text in the rectangle (positions from its top-left corner, y down).
    const text::TextLayout& layout();
    // The rectangle's top-left corner in its local space (origin at the pivot, y up);
    // layout positions are offsets from it.
    Vec2 boxTopLeft() const;

    // The chain the label measures with: its font's, or the default one.
    text::FontChain& fontChain();
    // Glyph records of the label's font: each character of `text` measured at `size`
    // (once; later calls read the cache), and the record of one character.
    void PrepareGlyphs(std::string_view text, int size);
    text::GlyphRecord Glyph(char32_t codepoint, int size);
    std::vector<text::GlyphRecord> GlyphRecords(std::string_view text, int size);

  protected:
    // What layout lays out; inline-emoji text replaces it with its shown text and boxes.
    virtual std::u32string_view ShownText() { return shown_; }
    virtual std::span<const text::InlineBox> Boxes() { return {}; }
    // Called after the text changed.
    virtual void OnTextChanged() {}
    void Invalidate();
    const text::TextSettings& settings() const { return settings_; }

  private:
    Vec2 BoxSize() const;

    std::string text_;
    std::u32string shown_;
    std::shared_ptr<Font> font_;
    std::shared_ptr<text::FontChain> chain_;  // of font_, made on first use
    text::TextSettings settings_;
    text::TextLayout layout_;
    Vec2 layoutBox_;
    const text::FontChain* layoutChain_ = nullptr;
    bool valid_ = false;
};

// Registers TextLabel and InlineText with the component registry (their serialized fields:
// text, font, fontSize, color, alignment, horizontalOverflow, verticalOverflow, lineSpacing,
// and emojiSize for inline-emoji text).
void RegisterTextComponents();

}  // namespace engine
