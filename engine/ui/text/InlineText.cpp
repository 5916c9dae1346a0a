/*
 * Gives a label's markup text clickable links and room for emoji images. When the text changes,
 * the markup is parsed and one box size per emoji is stored; the base label's layout then asks for
 * the shown text and those boxes. Hit tests and emoji placement read that layout back, and its
 * character indices count the same shown text as the link and emoji spans, so the two compare
 * directly. Layout offsets run downward from the rectangle's top-left corner while local space
 * runs upward, so each crossing between them flips y.
 */
#include "engine/ui/text/InlineText.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"

namespace engine {

// A negative size is stored as 0, which RefreshBoxes reads as the font size.
void InlineText::SetEmojiSize(float size) {
    emojiSize_ = size < 0 ? 0 : size;
    RefreshBoxes();
    Invalidate();
}

void InlineText::OnTextChanged() {
    markup_ = text::InlineMarkup::Parse(text());
    RefreshBoxes();
}

void InlineText::RefreshBoxes() {
    const float side = emojiSize_ > 0 ? emojiSize_ : static_cast<float>(fontSize());
    boxes_.assign(markup_.emojis.size(), text::InlineBox{side, side});
    boxesForSize_ = fontSize();
}

std::span<const text::InlineBox> InlineText::Boxes() {
    // Setting the font size does not call back into this class, so a stale size is noticed here,
    // when a layout asks for the boxes.
    if (boxesForSize_ != fontSize()) {
        RefreshBoxes();  // the font size changed, so the layout is being redone anyway
    }
    return boxes_;
}

void InlineText::AddLinkListener(LinkListener listener) {
    if (listener) {
        listeners_.push_back(std::move(listener));
    }
}

void InlineText::RemoveAllLinkListeners() {
    listeners_.clear();
}

std::optional<std::size_t> InlineText::LinkAt(Vec2 localPoint) {
    const text::TextLayout& l = layout();
    const Vec2 topLeft = boxTopLeft();
    // Offsets from the top-left corner, y downward.
    const float x = localPoint.x - topLeft.x;
    const float y = topLeft.y - localPoint.y;
    for (const text::TextLine& line : l.lines) {
        if (y < line.top || y >= line.top + l.lineHeight) {
            continue;
        }
        for (const text::PlacedGlyph& g : l.glyphs) {
            if (g.index < line.first || g.index >= line.end || x < g.x || x >= g.x + g.advance) {
                continue;
            }
            // The point is on this character, so the search ends here whether or not a link covers
            // it.
            for (std::size_t k = 0; k < markup_.links.size(); ++k) {
                const text::LinkSpan& link = markup_.links[k];
                if (g.index >= link.first && g.index < link.end) {
                    return k;
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> InlineText::LinkAtPlanePoint(Vec2 point) {
    const auto* rect = GetComponent<LayoutRect>();
    if (rect == nullptr) {
        return std::nullopt;
    }
    const std::optional<Vec2> local = rect->PlanePointToLocal(point);
    return local ? LinkAt(*local) : std::nullopt;
}

bool InlineText::TakesClickAt(Vec2 screenPoint) {
    return !listeners_.empty() && LinkAtPlanePoint(screenPoint).has_value();
}

void InlineText::OnPointerClick(PointerEventData& e) {
    if (Click(e.position)) {
        e.used = true;
    }
}

bool InlineText::Click(Vec2 point) {
    const std::optional<std::size_t> k = LinkAtPlanePoint(point);
    if (!k) {
        return false;
    }
    // Copied because a listener may change the label's text, which reparses markup_ and would
    // leave a reference dangling.
    const text::LinkSpan link = markup_.links[*k];
    // A listener may add or remove listeners; the ones present at the click are called.
    const std::vector<LinkListener> listeners = listeners_;
    for (const LinkListener& listener : listeners) {
        listener(link.value, link.id);
    }
    // True even when there was no listener to call.
    return true;
}

std::vector<InlineText::EmojiBox> InlineText::emojiBoxes() {
    const text::TextLayout& l = layout();
    const Vec2 topLeft = boxTopLeft();
    std::vector<EmojiBox> out;
    std::size_t next = 0;
    for (const text::PlacedGlyph& g : l.glyphs) {
        if (!g.box) {
            continue;
        }
        // Relies on the emojis being in text order, as the glyphs are, so one forward pass pairs
        // them by index.
        while (next < markup_.emojis.size() && markup_.emojis[next].index < g.index) {
            ++next;
        }
        if (next >= markup_.emojis.size()) {
            break;
        }
        // Centred on the line.
        const float lineTop = g.baseline - static_cast<float>(l.ascender);
        // With a line top of 20, a line height of 18 and a box 14 high, top is 22 and the box's
        // bottom lies 36 below the corner.
        const float top = lineTop + (l.lineHeight - g.boxHeight) / 2;
        out.push_back({markup_.emojis[next].name,
                       {topLeft.x + g.x, topLeft.y - top - g.boxHeight},
                       {g.boxWidth, g.boxHeight}});
    }
    return out;
}

}  // namespace engine
