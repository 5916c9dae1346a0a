#pragma once

#include <string>

#include "engine/ui/events/UiEvent.h"
#include "engine/ui/widgets/Selectable.h"

namespace engine {

class TextLabel;

// Single-line text entry. A click focuses it; while focused, the frame's typed text
// (engine/input) is appended up to `characterLimit` characters (0: no limit), "backspace"
// removes the last character, and "return" or losing the selection ends the edit.
// `onValueChanged` follows every change of the text, `onEndEdit` the end of an edit. The
// text is shown on the text label `textComponent` when there is one.
class InputField : public Selectable, public PointerClickHandler {
    CORVANE_COMPONENT("InputField")

  public:
    const std::string& text() const { return text_; }
    // Sets the text (cut to the limit); raises onValueChanged when it changed.
    void SetText(const std::string& text);
    int characterLimit = 0;
    Ref<TextLabel> textComponent;

    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();

    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    void OnPointerClick(PointerEventData& e) override;
    void OnDeselect() override;
    void OnFrame() override;

  private:
    void Show();
    std::string text_;
    bool focused_ = false;
};

}  // namespace engine
