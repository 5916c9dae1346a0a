#pragma once

#include <vector>

#include "engine/ui/events/UiEvent.h"
#include "engine/ui/widgets/Selectable.h"

namespace engine {

class ToggleGroup;
class Toggle;

// The serialized fields of a toggle.
std::vector<ComponentField> ToggleFields();

// An on/off selectable: a click flips it (within a group: turns it on, and off only when
// the group allows none to be on). `graphic` (the check mark) is shown while on.
class Toggle : public Selectable, public PointerClickHandler {
    CORVANE_COMPONENT("Toggle")

  public:
    ~Toggle() override;

    bool isOn() const { return isOn_; }
    // Sets the value; raises onValueChanged when it changed and `notify` is set.
    void SetIsOn(bool on, bool notify = true);
    ToggleGroup* group() const { return group_.Get(); }
    void SetGroup(ToggleGroup* group);

    Ref<Graphic> graphic;
    UiEvent<bool> onValueChanged;

    void OnCreate() override;
    void OnDestroyed() override;
    void OnPointerClick(PointerEventData& e) override;

  private:
    friend std::vector<ComponentField> ToggleFields();
    void ShowGraphic();
    bool isOn_ = false;
    Ref<ToggleGroup> pendingGroup_;  // a template's group, joined in the creation hook
    Ref<ToggleGroup> group_;
};

// Keeps at most one of its toggles on; unless `allowSwitchOff`, exactly one once any
// toggle belongs to it (the first one is turned on when none is).
class ToggleGroup : public Component {
    CORVANE_COMPONENT("ToggleGroup")

  public:
    bool allowSwitchOff = false;

    const std::vector<Toggle*>& toggles() const { return toggles_; }
    bool AnyOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool notify = true);

    // Called by toggles.
    void Register(Toggle* toggle);
    void Unregister(Toggle* toggle);
    void NotifyOn(Toggle* toggle, bool notify);
    void EnsureValid();

    void OnStart() override { EnsureValid(); }

  private:
    std::vector<Toggle*> toggles_;
};

}  // namespace engine
