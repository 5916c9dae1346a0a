#pragma once

#include <string>
#include <vector>

#include "engine/ui/events/UiEvent.h"
#include "engine/ui/widgets/Selectable.h"

namespace engine {

class TextLabel;

// A choice among text options. The caption label shows the chosen option; a click opens
// the option list, drawn above everything (its own canvas with a high order) under the
// dropdown, one `itemHeight` row per option, over a screen-wide blocker. Clicking an
// option chooses it and closes the list; clicking the blocker just closes it.
class Dropdown : public Selectable, public PointerClickHandler {
    CORVANE_COMPONENT("Dropdown")

  public:
    static constexpr int kListSortingOrder = 30000;

    Ref<TextLabel> captionText;
    float itemHeight = 30;
    UiEvent<int> onValueChanged;

    const std::vector<std::string>& options() const { return options_; }
    void AddOptions(const std::vector<std::string>& options);
    void ClearOptions();
    // -1 while there are no options.
    int value() const { return value_; }
    // Clamped to the options; raises onValueChanged when it changed and `notify`.
    void SetValue(int value, bool notify = true);
    void RefreshShownValue();

    bool isExpanded() const { return list_.Get() != nullptr; }
    void Show();
    void Hide();
    // The option list's row for option `index` while expanded (for tests and tools).
    SceneObject* ItemObject(int index) const;

    void OnCreate() override;
    void OnDestroyed() override;
    void OnPointerClick(PointerEventData& e) override;

  private:
    friend class DropdownItem;
    friend std::vector<ComponentField> DropdownFields();
    void ItemClicked(int index);
    std::vector<std::string> options_;
    int value_ = -1;
    Ref<SceneObject> list_;
    Ref<SceneObject> blocker_;
};

// A row of an open dropdown's option list, or its blocker (index -1).
class DropdownItem : public Component, public PointerClickHandler {
    CORVANE_COMPONENT("DropdownItem")

  public:
    Ref<Dropdown> dropdown;
    int index = -1;
    void OnPointerClick(PointerEventData&) override;
};

std::vector<ComponentField> DropdownFields();

}  // namespace engine
