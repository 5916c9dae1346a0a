/*
 * Keeps a list of texts and a chosen index, and builds the pop-up that lets the user change the
 * choice. Show creates a blocker and a list of rows, whose DropdownItem components point back
 * here; a click on one goes through ItemClicked, which closes the pop-up and hands a row's index
 * to SetValue. value_ is either -1 or a valid index into options_, and the methods that change
 * them refresh the caption afterwards. list_ alone decides whether the dropdown counts as
 * expanded.
 */
#include "engine/ui/widgets/Dropdown.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/text/TextLabel.h"

namespace engine {
namespace {

// Makes the object fill its parent: the anchors sit on opposite corners and no extra size is
// added.
LayoutRect* Stretch(SceneObject* o) {
    auto* r = o->AddComponent<LayoutRect>();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({1, 1});
    r->SetSizeDelta({0, 0});
    r->SetAnchoredPosition({0, 0});
    return r;
}

}  // namespace

std::vector<ComponentField> DropdownFields() {
    std::vector<ComponentField> f = Selectable::Fields<Dropdown>();
    f.push_back(
        LinkField<Dropdown, TextLabel>("captionText", &Dropdown::captionText, "text label"));
    f.push_back(Field("itemHeight", &Dropdown::itemHeight));
    f.push_back(Checked(Field<Dropdown>(
                            "options", [](const Dropdown& d) { return d.options(); },
                            [](Dropdown& d, const nlohmann::json& v) {
                                // AddOptions appends, so the old options must go first. This also
                                // drops the old choice: the first new option becomes the chosen
                                // one.
                                d.ClearOptions();
                                d.AddOptions(v.get<std::vector<std::string>>());
                            }),
                        [](const nlohmann::json& v) {
                            // The checker reports bad input by throwing; the conversion below
                            // throws when an element is not a string, and its result is dropped.
                            if (!v.is_array()) {
                                throw std::invalid_argument("expected an array of texts");
                            }
                            (void)v.get<std::vector<std::string>>();
                        }));
    // SetValue clamps to the options present, so a value set before there are options ends up as
    // -1. A value set through this field raises no change event.
    f.push_back(Checked(
        Field<Dropdown>(
            "value", [](const Dropdown& d) { return d.value(); },
            [](Dropdown& d, const nlohmann::json& v) { d.SetValue(FieldValue<int>(v), false); }),
        [](const nlohmann::json& v) { (void)FieldValue<int>(v); }));
    f.push_back(ListenerField("onValueChanged", &Dropdown::onValueChanged));
    return f;
}

void detail::RegisterDropdown() {
    ComponentRegistry::Register<Dropdown>(DropdownFields());
    ComponentRegistry::Register<DropdownItem>();
}

void Dropdown::OnCreate() {
    Selectable::OnCreate();
    RefreshShownValue();
}

void Dropdown::OnDestroyed() {
    // The blocker is parented to the root canvas rather than to this object, so it has to be
    // destroyed explicitly.
    Hide();
}

void Dropdown::AddOptions(const std::vector<std::string>& options) {
    if (options.empty()) {
        return;
    }
    options_.insert(options_.end(), options.begin(), options.end());
    if (value_ < 0) {
        value_ = 0;  // the first option is chosen without a change event
    }
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options_.clear();
    value_ = -1;
    RefreshShownValue();
}

void Dropdown::SetValue(int value, bool notify) {
    // With three options, 7 becomes 2 and -4 becomes 0; with no options the result is -1 whatever
    // was asked for.
    const int v =
        options_.empty() ? -1 : std::clamp(value, 0, static_cast<int>(options_.size()) - 1);
    if (v == value_) {
        return;
    }
    value_ = v;
    // The value and the caption are both up to date before listeners run.
    RefreshShownValue();
    if (notify) {
        onValueChanged.Invoke(value_);
    }
}

void Dropdown::RefreshShownValue() {
    if (TextLabel* caption = captionText.Get()) {
        caption->SetText(value_ >= 0 ? options_[static_cast<std::size_t>(value_)] : std::string());
    }
}

void Dropdown::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) {
        isExpanded() ? Hide() : Show();
    }
}

void Dropdown::Show() {
    if (isExpanded() || !IsInteractable() || sceneObject() == nullptr) {
        return;
    }
    Canvas* canvas = Canvas::Of(sceneObject());
    // Without a canvas the list still opens, just with no blocker behind it.
    Canvas* root = canvas != nullptr ? canvas->rootCanvas() : nullptr;
    // The blocker: a screen-wide target just under the list that closes it.
    if (root != nullptr) {
        SceneObject* blocker = SceneObject::Create("Blocker", root->sceneObject());
        Stretch(blocker);
        auto* bc = blocker->AddComponent<Canvas>();
        bc->overrideSorting = true;
        // 29999 against the list's 30000: above the ordinary interface but below the rows, so the
        // blocker does not cover them.
        bc->sortingOrder = kListSortingOrder - 1;
        blocker->AddComponent<CanvasHitTester>();
        blocker->AddComponent<Image>()->SetColor({0, 0, 0, 0});
        // `index` keeps its default of -1, which ItemClicked takes as closing without a choice.
        auto* item = blocker->AddComponent<DropdownItem>();
        item->dropdown = Ref<Dropdown>(this);
        blocker_ = Ref<SceneObject>(blocker);
    }
    // The list: right under the dropdown, as wide as it, one row per option.
    SceneObject* list = SceneObject::Create("Dropdown List", sceneObject());
    auto* lr = list->AddComponent<LayoutRect>();
    // Three options at 30 give 90. The rows are built from options_ as it is now; later changes to
    // the options do not reach an open list.
    const float height = itemHeight * static_cast<float>(options_.size());
    // Anchored along the dropdown's bottom edge with the pivot at the list's own top, so the list
    // hangs down from there.
    lr->SetAnchorMin({0, 0});
    lr->SetAnchorMax({1, 0});
    lr->SetPivot({0.5f, 1});
    lr->SetAnchoredPosition({0, 0});
    lr->SetSizeDelta({0, height});
    auto* lc = list->AddComponent<Canvas>();
    lc->overrideSorting = true;
    lc->sortingOrder = kListSortingOrder;
    list->AddComponent<CanvasHitTester>();
    list->AddComponent<Image>();
    for (std::size_t i = 0; i < options_.size(); ++i) {
        // ItemObject finds a row by its child position, so the rows must be created in option
        // order with no other children before them.
        SceneObject* row = SceneObject::Create("Item " + std::to_string(i), list);
        auto* rr = row->AddComponent<LayoutRect>();
        rr->SetAnchorMin({0, 1});
        rr->SetAnchorMax({1, 1});
        rr->SetPivot({0.5f, 1});
        rr->SetSizeDelta({0, itemHeight});
        // y grows upwards, so with a height of 30 row 2 sits at -60.
        rr->SetAnchoredPosition({0, -itemHeight * static_cast<float>(i)});
        row->AddComponent<Image>();
        auto* item = row->AddComponent<DropdownItem>();
        item->dropdown = Ref<Dropdown>(this);
        item->index = static_cast<int>(i);
        SceneObject* label = SceneObject::Create("Item Label", row);
        Stretch(label);
        label->AddComponent<TextLabel>()->SetText(options_[i]);
    }
    list_ = Ref<SceneObject>(list);
}

void Dropdown::Hide() {
    // Deferred: the list may be what is handling the current pointer event.
    if (SceneObject* list = list_.Get()) {
        Destroy(list);
    }
    if (SceneObject* blocker = blocker_.Get()) {
        Destroy(blocker);
    }
    // Cleared at once, so isExpanded is false and Show can build a new list before the old objects
    // are gone.
    list_.Reset();
    blocker_.Reset();
}

SceneObject* Dropdown::ItemObject(int index) const {
    SceneObject* list = list_.Get();
    return list != nullptr && index >= 0 ? list->GetChild(static_cast<std::size_t>(index))
                                         : nullptr;
}

void Dropdown::ItemClicked(int index) {
    // Closing first means onValueChanged listeners see the dropdown already collapsed.
    Hide();
    if (index >= 0) {
        SetValue(index);
    }
}

void DropdownItem::OnPointerClick(PointerEventData&) {
    if (Dropdown* d = dropdown.Get()) {
        d->ItemClicked(index);
    }
}

}  // namespace engine
