#pragma once

#include "engine/ui/events/UiEvent.h"
#include "engine/ui/widgets/Selectable.h"

namespace engine {

class LayoutRect;

// A value between `minValue` and `maxValue` picked by pressing or dragging along the
// slider's rectangle (or the handle's parent rectangle when there is a handle). The fill
// rectangle's anchors stretch from the start to the value, the handle's anchors sit at
// the value. `wholeNumbers` rounds the value.
class Slider : public Selectable, public DragHandler, public BeginDragHandler {
    CORVANE_COMPONENT("Slider")

  public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Ref<LayoutRect> fillRect;
    Ref<LayoutRect> handleRect;
    Direction direction = Direction::LeftToRight;
    UiEvent<float> onValueChanged;

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    void SetRange(float min, float max);  // the value is clamped into the new range
    bool wholeNumbers() const { return whole_; }
    void SetWholeNumbers(bool whole);
    float value() const { return value_; }
    // Clamped (and rounded) first; raises onValueChanged when it changed and `notify`.
    void SetValue(float value, bool notify = true);
    float normalizedValue() const;
    void SetNormalizedValue(float value);

    void OnCreate() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData&) override {}
    void OnDrag(PointerEventData& e) override;

  private:
    void UpdateVisuals();
    void SetFromPointer(Vec2 screen);
    float min_ = 0, max_ = 1, value_ = 0;
    bool whole_ = false;
};

}  // namespace engine
