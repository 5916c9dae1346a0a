#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/math/Vector.h"
#include "engine/ui/events/PointerEvents.h"
#include "engine/ui/text/InlineMarkup.h"
#include "engine/ui/text/TextLabel.h"

namespace engine {

// Inline-emoji text: a text label whose text is markup (see InlineMarkup.h) with links and
// inline emoji. Each emoji takes a square box of `emojiSize` pixels (the font size when 0)
// in the text's flow; whoever draws emoji places their images at emojiBoxes(). A click on
// a link's characters raises the link-click event with the link's value and id.
//
// The label is a click handler for its link spans only: the event system gives it a click
// on a link's characters while the link-click event has listeners; any other click on
// the label (between links, or on a label nobody listens to) goes on up the hierarchy,
// to the button the label sits in, say.
class InlineText : public TextLabel, public PointerClickHandler {
    CORVANE_COMPONENT("InlineText")

  public:
    using LinkListener = std::function<void(const std::string& value, int id)>;

    float emojiSize() const { return emojiSize_; }
    void SetEmojiSize(float size);

    const text::InlineMarkup& markup() const { return markup_; }

    // The link-click event's run-time listeners, called in the order they were added.
    void AddLinkListener(LinkListener listener);
    void RemoveAllLinkListeners();
    std::size_t linkListenerCount() const { return listeners_.size(); }

    // The link whose laid-out characters contain `localPoint` (in the rectangle's local
    // space), as an index into markup().links.
    std::optional<std::size_t> LinkAt(Vec2 localPoint);
    // A click at `point` of the world's XY plane (a screen point of a screen canvas): raises
    // the link-click event for the link under it, if any. True when a link was clicked.
    bool Click(Vec2 point);

    bool TakesClickAt(Vec2 screenPoint) override;
    void OnPointerClick(PointerEventData& e) override;

    struct EmojiBox {
        std::string name;
        Vec2 min;  // bottom-left corner in the rectangle's local space
        Vec2 size;
    };
    // The emoji of the visible lines.
    std::vector<EmojiBox> emojiBoxes();

  protected:
    std::u32string_view ShownText() override { return markup_.text; }
    std::span<const text::InlineBox> Boxes() override;
    void OnTextChanged() override;

  private:
    void RefreshBoxes();
    std::optional<std::size_t> LinkAtPlanePoint(Vec2 point);

    text::InlineMarkup markup_;
    std::vector<text::InlineBox> boxes_;
    float emojiSize_ = 0;
    int boxesForSize_ = 0;
    std::vector<LinkListener> listeners_;
};

}  // namespace engine
