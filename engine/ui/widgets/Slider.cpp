/*
 * Keeps a number within a range and converts it to and from a position along one axis. Pointer
 * input becomes a fraction of the track in SetFromPointer, then a value in SetNormalizedValue, and
 * ends in SetValue, where clamping, rounding, redrawing and notifying happen. Changes of range or
 * rounding pass through SetValue as well, so the stored value is fitted to the new rule at once
 * and listeners hear of it if it changes.
 */
#include "engine/ui/widgets/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"

namespace engine {

void detail::RegisterSlider() {
    std::vector<ComponentField> f = Selectable::Fields<Slider>();
    f.push_back(LinkField<Slider, LayoutRect>("fillRect", &Slider::fillRect, "layout rectangle"));
    f.push_back(
        LinkField<Slider, LayoutRect>("handleRect", &Slider::handleRect, "layout rectangle"));
    f.push_back(EnumField("direction", &Slider::direction,
                          {"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"}));
    // Each bound is set against the other one's current value. With the default range 0 to 1, a
    // minValue of 10 first gives 10 to 10, and a maxValue of 20 then widens it to 10 to 20.
    f.push_back(Field<Slider>(
        "minValue", [](const Slider& s) { return s.minValue(); },
        [](Slider& s, const nlohmann::json& v) { s.SetRange(v.get<float>(), s.maxValue()); }));
    f.push_back(Field<Slider>(
        "maxValue", [](const Slider& s) { return s.maxValue(); },
        [](Slider& s, const nlohmann::json& v) { s.SetRange(s.minValue(), v.get<float>()); }));
    f.push_back(Field<Slider>(
        "wholeNumbers", [](const Slider& s) { return s.wholeNumbers(); },
        [](Slider& s, const nlohmann::json& v) { s.SetWholeNumbers(v.get<bool>()); }));
    f.push_back(Field<Slider>(
        "value", [](const Slider& s) { return s.value(); },
        [](Slider& s, const nlohmann::json& v) { s.SetValue(v.get<float>(), false); }));
    f.push_back(ListenerField("onValueChanged", &Slider::onValueChanged));
    ComponentRegistry::Register<Slider>(std::move(f));
}

void Slider::OnCreate() {
    Selectable::OnCreate();
    UpdateVisuals();
}

void Slider::SetRange(float min, float max) {
    min_ = min;
    // A maximum below the minimum is raised to it, which keeps the bounds valid for std::clamp:
    // SetRange(5, 2) gives 5 to 5.
    max_ = std::max(min, max);
    SetValue(value_);
}

void Slider::SetWholeNumbers(bool whole) {
    whole_ = whole;
    SetValue(value_);
}

void Slider::SetValue(float value, bool notify) {
    float v = std::clamp(value, min_, max_);
    if (whole_) {
        v = std::round(v);
    }
    // The visuals are refreshed even for an unchanged value because the range may have moved: 5
    // sits halfway in 0 to 10 but at a quarter in 0 to 20.
    if (v == value_) {
        UpdateVisuals();
        return;
    }
    value_ = v;
    UpdateVisuals();
    if (notify) {
        onValueChanged.Invoke(value_);
    }
}

float Slider::normalizedValue() const {
    return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
}

void Slider::SetNormalizedValue(float value) {
    SetValue(min_ + std::clamp(value, 0.0f, 1.0f) * (max_ - min_));
}

// Places the fill and handle through their anchors on the slider's axis, leaving the other axis as
// it was. At a normalised value of 0.3, LeftToRight fills 0 to 0.3, while RightToLeft fills 0.7 to
// 1 with the handle at 0.7.
void Slider::UpdateVisuals() {
    const bool reversed =
        direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    const int axis =
        direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1;
    const float n = normalizedValue();
    auto along = [axis](Vec2 v, float value) {
        (axis == 0 ? v.x : v.y) = value;
        return v;
    };
    if (LayoutRect* fill = fillRect.Get()) {
        Vec2 lo = along(fill->anchorMin(), reversed ? 1 - n : 0);
        Vec2 hi = along(fill->anchorMax(), reversed ? 1 : n);
        fill->SetAnchorMin(lo);
        fill->SetAnchorMax(hi);
    }
    if (LayoutRect* handle = handleRect.Get()) {
        const float at = reversed ? 1 - n : n;
        handle->SetAnchorMin(along(handle->anchorMin(), at));
        handle->SetAnchorMax(along(handle->anchorMax(), at));
    }
}

void Slider::SetFromPointer(Vec2 screen) {
    const LayoutRect* area = nullptr;
    if (const LayoutRect* handle = handleRect.Get()) {
        area = handle->parentRect();
    }
    if (area == nullptr) {
        area = dynamic_cast<const LayoutRect*>(transform());
    }
    const std::optional<Vec2> local =
        area != nullptr ? area->PlanePointToLocal(screen) : std::nullopt;
    if (!local) {
        return;
    }
    const Rect r = area->rect();
    const bool horizontalAxis =
        direction == Direction::LeftToRight || direction == Direction::RightToLeft;
    const float length = horizontalAxis ? r.width : r.height;
    if (length <= 0) {
        return;
    }
    // The rectangle's own origin is subtracted first: with x = -50 and width 200, a local x of 0
    // gives 0.25, or 0.75 once reversed for RightToLeft.
    float n = horizontalAxis ? (local->x - r.x) / length : (local->y - r.y) / length;
    n = std::clamp(n, 0.0f, 1.0f);
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) {
        n = 1 - n;
    }
    SetNormalizedValue(n);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (IsInteractable()) {
        SetFromPointer(e.position);
    }
}

void Slider::OnDrag(PointerEventData& e) {
    // Checked again on each drag event, so a slider disabled in mid-drag stops following the
    // pointer.
    if (IsInteractable()) {
        SetFromPointer(e.position);
    }
}

}  // namespace engine
