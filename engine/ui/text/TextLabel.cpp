/*
 * Keeps a label's text, font and settings and computes its layout on demand. Setters only mark the
 * layout stale and the graphic dirty; layout() does the work on the next request and returns the
 * stored result until something it depends on differs. Text and boxes are fetched through virtual
 * calls, so a derived label can substitute its own. The font chain is looked up on each request,
 * because a font can be destroyed without the label being told.
 */
#include "engine/ui/text/TextLabel.h"

#include "engine/assets/Asset.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/Utf.h"

namespace engine {

using text::FontChain;
using text::TextLayout;

void TextLabel::SetText(std::string text) {
    if (text != text_) {
        text_ = std::move(text);
        shown_ = text::DecodeUtf8(text_);
        Invalidate();
        // Comes after text_ is assigned, since an override such as InlineText's reads text() to
        // parse it.
        OnTextChanged();
    }
}

std::shared_ptr<Font> TextLabel::font() const {
    return font_ != nullptr && font_->IsAlive() ? font_ : nullptr;
}

void TextLabel::SetFont(std::shared_ptr<Font> font) {
    if (font != font_) {
        font_ = std::move(font);
        // The chain belongs to the previous font; fontChain() makes the new one when it is next
        // needed.
        chain_.reset();
        Invalidate();
    }
}

void TextLabel::SetFontSize(int size) {
    // Clamped before the comparison, so an out-of-range size that clamps to the current one
    // changes nothing.
    size = FontChain::ClampSize(size);
    if (size != settings_.size) {
        settings_.size = size;
        Invalidate();
    }
}

void TextLabel::SetAlignment(text::TextAnchor anchor) {
    settings_.alignment = anchor;
    Invalidate();
}

void TextLabel::SetHorizontalOverflow(text::HorizontalOverflow overflow) {
    settings_.horizontalOverflow = overflow;
    Invalidate();
}

void TextLabel::SetVerticalOverflow(text::VerticalOverflow overflow) {
    settings_.verticalOverflow = overflow;
    Invalidate();
}

void TextLabel::SetLineSpacing(float spacing) {
    settings_.lineSpacing = spacing;
    Invalidate();
}

void TextLabel::Invalidate() {
    valid_ = false;
    SetDirty();  // the renderer rebuilds the label's geometry
}

FontChain& TextLabel::fontChain() {
    if (font() == nullptr) {
        chain_.reset();
        return FontChain::Default();
    }
    if (chain_ == nullptr) {
        chain_ = FontChain::ForAsset(font_);
    }
    // If no chain could be made, chain_ stays null and the next call tries again.
    return chain_ != nullptr ? *chain_ : FontChain::Default();
}

Vec2 TextLabel::BoxSize() const {
    const auto* rect = sceneObject() != nullptr ? GetComponent<LayoutRect>() : nullptr;
    return rect != nullptr ? rect->rectSize() : Vec2{};
}

Vec2 TextLabel::boxTopLeft() const {
    const auto* rect = sceneObject() != nullptr ? GetComponent<LayoutRect>() : nullptr;
    if (rect == nullptr) {
        return {};
    }
    const Rect r = rect->rect();
    // The rectangle's y is its bottom edge: x -50, y -10 and height 20 give the corner (-50, 10).
    return {r.x, r.y + r.height};
}

const TextLayout& TextLabel::layout() {
    const Vec2 box = BoxSize();
    FontChain& chain = fontChain();
    // A resized rectangle or a destroyed font does not call Invalidate, so the box and the chain's
    // address are compared with those of the last run.
    if (!valid_ || box != layoutBox_ || &chain != layoutChain_) {
        settings_.width = box.x;
        settings_.height = box.y;
        layout_ = TextLayout::Run(chain, ShownText(), settings_, Boxes());
        layoutBox_ = box;
        layoutChain_ = &chain;
        valid_ = true;
    }
    return layout_;
}

float TextLabel::preferredWidth() {
    text::TextSettings s = settings_;
    // settings_.width is only brought up to date by layout(), so the current width is read here.
    s.width = BoxSize().x;
    return text::PreferredWidth(fontChain(), ShownText(), s, Boxes());
}

float TextLabel::preferredHeight() {
    text::TextSettings s = settings_;
    s.width = BoxSize().x;
    return text::PreferredHeight(fontChain(), ShownText(), s, Boxes());
}

void TextLabel::PrepareGlyphs(std::string_view text, int size) {
    fontChain().Prepare(text::DecodeUtf8(text), size);
}

text::GlyphRecord TextLabel::Glyph(char32_t codepoint, int size) {
    return fontChain().Glyph(codepoint, size);
}

std::vector<text::GlyphRecord> TextLabel::GlyphRecords(std::string_view text, int size) {
    FontChain& chain = fontChain();
    std::vector<text::GlyphRecord> out;
    // One record per character in text order, repeats included.
    for (char32_t c : text::DecodeUtf8(text)) {
        out.push_back(chain.Glyph(c, size));
    }
    return out;
}

}  // namespace engine
