/*
 * Switches a toggle on and off and keeps the toggles of a group exclusive. A click goes to
 * SetIsOn, which may refuse, then updates the check mark and has the group switch the others off
 * through their own SetIsOn. The group holds plain pointers to its toggles, so a toggle has to
 * unregister before it goes away.
 */
#include "engine/ui/widgets/Toggle.h"

#include <algorithm>
#include <utility>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiComponents.h"

namespace engine {

std::vector<ComponentField> ToggleFields() {
    std::vector<ComponentField> f = Selectable::Fields<Toggle>();
    f.push_back(Field<Toggle>(
        "isOn", [](const Toggle& t) { return t.isOn(); },
        [](Toggle& t, const nlohmann::json& v) { t.SetIsOn(v.get<bool>(), false); }));
    f.push_back(LinkField<Toggle, Graphic>("graphic", &Toggle::graphic, "graphic"));
    // A template's group is joined in the creation hook; a copy joins the copy of the
    // original's group, or the same group when that is outside the copied tree.
    f.push_back(CopiedLink<Toggle>(
        LinkField<Toggle, ToggleGroup>("group", &Toggle::pendingGroup_, "toggle group"),
        [](const Toggle& from, Toggle& to, const CopyMap& copies) {
            to.SetGroup(copies.Map(from.group()));
        }));
    f.push_back(ListenerField("onValueChanged", &Toggle::onValueChanged));
    return f;
}

void detail::RegisterToggle() {
    ComponentRegistry::Register<Toggle>(ToggleFields());
    ComponentRegistry::Register<ToggleGroup>(
        {Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)});
}

Toggle::~Toggle() {
    if (ToggleGroup* g = group_.Get()) {
        g->Unregister(this);
    }
}

void Toggle::OnCreate() {
    Selectable::OnCreate();
    // Emptying pendingGroup_ while reading it means the group is joined from here just once.
    if (ToggleGroup* g = std::exchange(pendingGroup_, {}).Get()) {
        SetGroup(g);
    }
    ShowGraphic();
}

void Toggle::OnDestroyed() {
    SetGroup(nullptr);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = group_.Get()) {
        old->Unregister(this);
    }
    group_ = Ref<ToggleGroup>(group);
    if (group != nullptr) {
        group->Register(this);
        // A toggle that joins while on wins: the others in the group are switched off, with
        // notification.
        if (isOn_) {
            group->NotifyOn(this, true);
        }
    }
}

void Toggle::SetIsOn(bool on, bool notify) {
    if (on == isOn_) {
        return;
    }
    ToggleGroup* g = group_.Get();
    // This toggle is still on here, so a count of one means it is the last one on, and the request
    // is ignored without an event.
    if (!on && g != nullptr && !g->allowSwitchOff && g->ActiveToggles().size() == 1) {
        return;  // the group keeps one on
    }
    // The new state is stored before the group is told, and the others are switched off before
    // this toggle's own event, so its listeners run after theirs.
    isOn_ = on;
    ShowGraphic();
    if (on && g != nullptr) {
        g->NotifyOn(this, notify);
    }
    if (notify) {
        onValueChanged.Invoke(on);
    }
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) {
        SetIsOn(!isOn_);
    }
}

void Toggle::ShowGraphic() {
    if (Graphic* g = graphic.Get()) {
        Color c = g->color();
        // Visibility is written to the alpha of the graphic's own colour, so any other alpha set
        // there is replaced by 1 or 0.
        c.a = isOn_ ? 1.0f : 0.0f;
        g->SetColor(c);
    }
}

bool ToggleGroup::AnyOn() const {
    return !ActiveToggles().empty();
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> on;
    for (Toggle* t : toggles_) {
        if (t->isOn()) {
            on.push_back(t);
        }
    }
    return on;
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    // Lifting the rule for the loop lets the last toggle go off too; otherwise SetIsOn would
    // refuse it.
    const bool allow = allowSwitchOff;
    allowSwitchOff = true;
    for (Toggle* t : std::vector<Toggle*>(toggles_)) {
        t->SetIsOn(false, notify);
    }
    allowSwitchOff = allow;
}

void ToggleGroup::Register(Toggle* toggle) {
    if (std::find(toggles_.begin(), toggles_.end(), toggle) == toggles_.end()) {
        toggles_.push_back(toggle);
    }
}

void ToggleGroup::Unregister(Toggle* toggle) {
    std::erase(toggles_, toggle);
}

void ToggleGroup::NotifyOn(Toggle* toggle, bool notify) {
    const bool allow = allowSwitchOff;
    allowSwitchOff = true;  // turning the others off is always allowed here
    // Loops over a copy because a listener called by SetIsOn may make a toggle join or leave,
    // which changes toggles_.
    for (Toggle* t : std::vector<Toggle*>(toggles_)) {
        if (t != toggle) {
            t->SetIsOn(false, notify);
        }
    }
    allowSwitchOff = allow;
}

// Picks the toggle that has been registered longest and raises its event, as SetIsOn notifies by
// default.
void ToggleGroup::EnsureValid() {
    if (!allowSwitchOff && !toggles_.empty() && !AnyOn()) {
        toggles_.front()->SetIsOn(true);
    }
}

}  // namespace engine
