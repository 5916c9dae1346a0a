/*
 * Holds the entered text and a focus flag, and edits the text once a frame from the engine's input
 * while focused. Typing, backspace and outside callers all go through SetText, which applies the
 * limit, updates the label and raises onValueChanged. Clicking starts an edit, and every way of
 * ending one goes through DeactivateInputField.
 */
#include "engine/ui/widgets/InputField.h"

#include <utf8.h>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/input/Input.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/text/TextLabel.h"

namespace engine {
namespace {

// The longest prefix of `text` with at most `limit` characters (0: all of it); text
// that is not UTF-8 is cut at its first bad byte.
std::string Limit(const std::string& text, int limit) {
    // Stopping at the first bad byte lets utf8::next step without meeting an invalid sequence. It
    // counts code points, not bytes: "héllo" with a limit of 2 gives "hé", which is 3 bytes.
    std::string::const_iterator end = utf8::find_invalid(text.begin(), text.end());
    if (limit > 0) {
        auto it = text.begin();
        for (int n = 0; n < limit && it != end; ++n) {
            utf8::next(it, end);
        }
        end = it;
    }
    return std::string(text.begin(), end);
}

std::vector<ComponentField> InputFieldFields() {
    std::vector<ComponentField> f = Selectable::Fields<InputField>();
    f.push_back(Field<InputField>(
        "text", [](const InputField& i) { return i.text(); },
        [](InputField& i, const nlohmann::json& v) { i.SetText(v.get<std::string>()); }));
    f.push_back(Field("characterLimit", &InputField::characterLimit));
    f.push_back(LinkField<InputField, TextLabel>("textComponent", &InputField::textComponent,
                                                 "text label"));
    f.push_back(ListenerField("onValueChanged", &InputField::onValueChanged));
    f.push_back(ListenerField("onEndEdit", &InputField::onEndEdit));
    return f;
}

}  // namespace

void detail::RegisterInputField() {
    ComponentRegistry::Register<InputField>(InputFieldFields());
}

void InputField::SetText(const std::string& text) {
    std::string limited = Limit(text, characterLimit);
    // Compared after the cut, so typing "x" onto "hello" with a limit of 5 changes nothing and
    // raises no event.
    if (limited == text_) {
        return;
    }
    text_ = std::move(limited);
    Show();
    onValueChanged.Invoke(text_);
}

void InputField::ActivateInputField() {
    if (IsInteractable()) {
        focused_ = true;
    }
}

void InputField::DeactivateInputField() {
    if (!focused_) {
        return;
    }
    // Cleared before the event, so an edit ends once: a deselection after "return", or a listener
    // calling back in, finds nothing to end.
    focused_ = false;
    onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData&) {
    ActivateInputField();
    // Activation is refused while not interactable, and then the selection must stay where it is.
    if (focused_) {
        if (EventSystem* es = EventSystem::current()) {
            es->SetSelected(sceneObject());
        }
    }
}

void InputField::OnDeselect() {
    DeactivateInputField();
}

void InputField::OnFrame() {
    if (!focused_) {
        return;
    }
    if (!IsInteractable()) {
        DeactivateInputField();
        return;
    }
    // Typed text is taken before "return" is looked at, so onEndEdit gets what was typed in the
    // same frame.
    if (!Input::frameText().empty()) {
        SetText(text_ + Input::frameText());
    }
    if (Input::GetKeyDown("backspace") && !text_.empty()) {
        auto end = text_.end();
        auto it = end;
        // Steps back over a whole code point, so "é" loses both its bytes. This relies on text_
        // being valid UTF-8, which SetText keeps true.
        utf8::prior(it, text_.begin());
        SetText(std::string(text_.cbegin(), std::string::const_iterator(it)));
    }
    if (Input::GetKeyDown("return")) {
        DeactivateInputField();
    }
}

void InputField::Show() {
    if (TextLabel* label = textComponent.Get()) {
        label->SetText(text_);
    }
}

}  // namespace engine
