// Script registration of the widgets (module Engine): selectables, buttons, toggles and
// toggle groups, sliders, input fields, dropdowns and scroll views, with their engine
// events; and the engine event handle classes they hand out.
#include <memory>
#include <string>
#include <vector>

#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/Dropdown.h"
#include "engine/ui/widgets/InputField.h"
#include "engine/ui/widgets/ScrollView.h"
#include "engine/ui/widgets/Slider.h"
#include "engine/ui/widgets/Toggle.h"
#include "host/bind/BindUiEvents.h"
#include "host/bind/Surface.h"

namespace Corvane {

using binding::ClassBuilder;
using engine::Graphic;
using engine::LayoutRect;

// Subscribes a function that takes the event data by shared pointer, although the engine hands its
// listeners a plain reference. The wrapper makes a new heap copy for each delivery, so a script
// may keep the object after the dispatch is over. What the function changes in its copy does not
// reach the engine's event or the other listeners.
double PointerEventHandle::AddListener(
    std::function<void(std::shared_ptr<engine::PointerEventData>)> fn) {
    // An empty std::function would throw std::bad_function_call at the first event, so it is never
    // subscribed and the caller gets 0.
    if (!fn) {
        return 0;
    }
    // The function is moved into the wrapper, which then carries it for as long as the listener
    // itself is stored.
    return inner_.AddListener([fn = std::move(fn)](engine::PointerEventData& e) {
        fn(std::make_shared<engine::PointerEventData>(e));
    });
}

namespace {

// One member list serves every handle type made from UiEventHandle. The pack A is the event's
// argument list, so BindHandle<bool> registers UiEventHandle<bool>, and an empty pack registers
// the handle of an event without arguments. A member added here appears on all of those script
// classes at once.
template <class... A>
void BindHandle(binding::Registry& reg, const char* name) {
    using H = UiEventHandle<A...>;
    ClassBuilder<H>(reg, name)
        .Method("AddListener", &H::AddListener)
        .Method("RemoveListener", &H::RemoveListener)
        .Method("RemoveAllListeners", &H::RemoveAllListeners)
        .Method("Invoke", &H::Invoke)
        .Property("listenerCount", &H::listenerCount);
}

}  // namespace

// Each argument list needs its own line here, because every UiEventHandle<A...> is a separate C++
// type and so a separate script class. An event with a new signature needs a new line with a name
// of its own.
void BindUiEventClasses(binding::Registry& reg) {
    BindHandle<>(reg, "UiEvent");
    BindHandle<bool>(reg, "UiEventBool");
    BindHandle<int>(reg, "UiEventInt");
    BindHandle<float>(reg, "UiEventFloat");
    // The reference is part of the type: UiEventHandle<std::string> would be a different class
    // from UiEventHandle<const std::string&>, so the argument must be spelled as the handle type
    // spells it.
    BindHandle<const std::string&>(reg, "UiEventString");
    BindHandle<engine::Vec2>(reg, "UiEventVector2");
    // The pointer handle is not a UiEventHandle, so BindHandle cannot register it. Its list has no
    // Invoke: scripts can listen to pointer events through it but not raise them.
    ClassBuilder<PointerEventHandle>(reg, "UiEventPointer")
        .Method("AddListener", &PointerEventHandle::AddListener)
        .Method("RemoveListener", &PointerEventHandle::RemoveListener)
        .Method("RemoveAllListeners", &PointerEventHandle::RemoveAllListeners)
        .Property("listenerCount", &PointerEventHandle::listenerCount);
}

namespace {

using engine::Button;
using engine::Dropdown;
using engine::InputField;
using engine::ScrollView;
using engine::Selectable;
using engine::Slider;
using engine::Toggle;
using engine::ToggleGroup;

// Turns an integer from a script into an enum of `count` values. The cast alone would accept
// out-of-range numbers, so the range is tested first. With count 4 and the name "direction", the
// value 4 throws "direction must be 0 to 3".
template <class E>
E Checked(int value, int count, const char* what) {
    // The upper bound is exclusive: with count 3 the values 0, 1 and 2 pass, while -1 and 3 throw.
    if (value < 0 || value >= count) {
        throw std::invalid_argument(std::string(what) + " must be 0 to " +
                                    std::to_string(count - 1));
    }
    // This relies on the enumerators being numbered from 0 without gaps, since only the range was
    // tested.
    return static_cast<E>(value);
}

// Registers Selectable, the five widgets that name it as their base, and ToggleGroup, which
// derives from Component directly. A Property given one accessor has no setter. The + before a
// lambda turns it into a plain function pointer, so none of these lambdas can capture anything.
void BindSelectables(binding::Registry& reg) {
    ClassBuilder<Selectable, engine::Component>(reg, "Selectable")
        .Property("interactable", &Selectable::interactable, &Selectable::SetInteractable)
        .Property(
            "targetGraphic", +[](Selectable& s) { return s.targetGraphic.Get(); },
            +[](Selectable& s, Graphic* g) { s.targetGraphic = engine::Ref<Graphic>(g); })
        .Property(
            "state", +[](Selectable& s) { return static_cast<int>(s.state()); })
        .Method("IsInteractable", &Selectable::IsInteractable);

    // HandleOf receives the button as well as its event. The property has no setter, so scripts
    // can add listeners but cannot replace the event.
    ClassBuilder<Button, Selectable>(reg, "Button")
        .Property(
            "onClick", +[](Button& b) { return HandleOf(b, b.onClick); });

    // Assigning isOn calls SetIsOn with the state alone, while SetIsOnWithoutNotify passes false
    // as its second argument. The group goes through SetGroup, but graphic is written straight
    // into its field.
    ClassBuilder<Toggle, Selectable>(reg, "Toggle")
        .Property(
            "isOn", +[](Toggle& t) { return t.isOn(); }, +[](Toggle& t, bool on) { t.SetIsOn(on); })
        .Property(
            "group", +[](Toggle& t) { return t.group(); },
            +[](Toggle& t, ToggleGroup* g) { t.SetGroup(g); })
        .Property(
            "graphic", +[](Toggle& t) { return t.graphic.Get(); },
            +[](Toggle& t, Graphic* g) { t.graphic = engine::Ref<Graphic>(g); })
        .Property(
            "onValueChanged", +[](Toggle& t) { return HandleOf(t, t.onValueChanged); })
        .Method(
            "SetIsOnWithoutNotify", +[](Toggle& t, bool on) { t.SetIsOn(on, false); });

    // Assigning allowSwitchOff only stores the flag; no toggle of the group is touched at that
    // moment.
    ClassBuilder<ToggleGroup, engine::Component>(reg, "ToggleGroup")
        .Property(
            "allowSwitchOff", +[](ToggleGroup& g) { return g.allowSwitchOff; },
            +[](ToggleGroup& g, bool on) { g.allowSwitchOff = on; })
        .Method("AnyTogglesOn", &ToggleGroup::AnyOn)
        .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
        .Method(
            "SetAllTogglesOff", +[](ToggleGroup& g) { g.SetAllTogglesOff(); });

    // The four constants are the numbers that direction reads and accepts, so a further direction
    // needs a constant here and a higher count in Checked. The two bounds share SetRange, each
    // setter passing the other bound as it stands. Going from 0..1 to 5..10 with minValue first
    // calls SetRange(5, 1); with maxValue first the calls are SetRange(0, 10) and SetRange(5, 10).
    ClassBuilder<Slider, Selectable>(reg, "Slider")
        .Constant("LeftToRight", 0.0)
        .Constant("RightToLeft", 1.0)
        .Constant("BottomToTop", 2.0)
        .Constant("TopToBottom", 3.0)
        .Property(
            "value", +[](Slider& s) { return s.value(); },
            +[](Slider& s, float v) { s.SetValue(v); })
        .Property(
            "normalizedValue", +[](Slider& s) { return s.normalizedValue(); },
            +[](Slider& s, float v) { s.SetNormalizedValue(v); })
        .Property(
            "minValue", +[](Slider& s) { return s.minValue(); },
            +[](Slider& s, float v) { s.SetRange(v, s.maxValue()); })
        .Property(
            "maxValue", +[](Slider& s) { return s.maxValue(); },
            +[](Slider& s, float v) { s.SetRange(s.minValue(), v); })
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::SetWholeNumbers)
        .Property(
            "direction", +[](Slider& s) { return static_cast<int>(s.direction); },
            +[](Slider& s, int d) { s.direction = Checked<Slider::Direction>(d, 4, "direction"); })
        .Property(
            "fillRect", +[](Slider& s) { return s.fillRect.Get(); },
            +[](Slider& s, LayoutRect* r) { s.fillRect = engine::Ref<LayoutRect>(r); })
        .Property(
            "handleRect", +[](Slider& s) { return s.handleRect.Get(); },
            +[](Slider& s, LayoutRect* r) { s.handleRect = engine::Ref<LayoutRect>(r); })
        .Property(
            "onValueChanged", +[](Slider& s) { return HandleOf(s, s.onValueChanged); })
        .Method(
            "SetValueWithoutNotify", +[](Slider& s, float v) { s.SetValue(v, false); });

    // A negative characterLimit is stored as 0, so -5 reads back as 0. The setter does not touch
    // text that is already in the field. isFocused is read-only; scripts ask for a change through
    // ActivateInputField and DeactivateInputField.
    ClassBuilder<InputField, Selectable>(reg, "InputField")
        .Property(
            "text", +[](InputField& i) { return i.text(); },
            +[](InputField& i, const std::string& t) { i.SetText(t); })
        .Property(
            "characterLimit", +[](InputField& i) { return i.characterLimit; },
            +[](InputField& i, int n) { i.characterLimit = n < 0 ? 0 : n; })
        .Property(
            "textComponent", +[](InputField& i) { return i.textComponent.Get(); },
            +[](InputField& i, engine::TextLabel* l) {
                i.textComponent = engine::Ref<engine::TextLabel>(l);
            })
        .Property("isFocused", &InputField::isFocused)
        .Property(
            "onValueChanged", +[](InputField& i) { return HandleOf(i, i.onValueChanged); })
        .Property(
            "onEndEdit", +[](InputField& i) { return HandleOf(i, i.onEndEdit); })
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField);

    // The options property has no setter, so the list is changed through AddOptions and
    // ClearOptions. Both ways of setting the value end in SetValue; only SetValueWithoutNotify
    // passes false as the second argument.
    ClassBuilder<Dropdown, Selectable>(reg, "Dropdown")
        .Property(
            "value", +[](Dropdown& d) { return d.value(); },
            +[](Dropdown& d, int v) { d.SetValue(v); })
        .Property(
            "options", +[](Dropdown& d) { return d.options(); })
        .Property(
            "captionText", +[](Dropdown& d) { return d.captionText.Get(); },
            +[](Dropdown& d, engine::TextLabel* l) {
                d.captionText = engine::Ref<engine::TextLabel>(l);
                // This must follow the assignment, so that the refresh works on the new label and
                // not on the previous one.
                d.RefreshShownValue();
            })
        .Property(
            "itemHeight", +[](Dropdown& d) { return d.itemHeight; },
            +[](Dropdown& d, float h) { d.itemHeight = h; })
        .Property("isExpanded", &Dropdown::isExpanded)
        .Property(
            "onValueChanged", +[](Dropdown& d) { return HandleOf(d, d.onValueChanged); })
        .Method("AddOptions", &Dropdown::AddOptions)
        .Method("ClearOptions", &Dropdown::ClearOptions)
        .Method("RefreshShownValue", &Dropdown::RefreshShownValue)
        .Method("Show", &Dropdown::Show)
        .Method("Hide", &Dropdown::Hide)
        .Method(
            "SetValueWithoutNotify", +[](Dropdown& d, int v) { d.SetValue(v, false); });
}

// Reading viewport returns the result of viewRect(), while assigning it writes the viewport field,
// so a script may read back something other than what it stored. The three normalized positions go
// through setter methods; elasticity, inertia, decelerationRate and scrollSensitivity are stored
// as given, without a range check.
void BindScrollView(binding::Registry& reg) {
    ClassBuilder<ScrollView, engine::Component>(reg, "ScrollView")
        .Constant("Unrestricted", 0.0)
        .Constant("Elastic", 1.0)
        .Constant("Clamped", 2.0)
        .Property(
            "content", +[](ScrollView& s) { return s.content.Get(); },
            +[](ScrollView& s, LayoutRect* r) { s.content = engine::Ref<LayoutRect>(r); })
        .Property(
            "viewport", +[](ScrollView& s) { return s.viewRect(); },
            +[](ScrollView& s, LayoutRect* r) { s.viewport = engine::Ref<LayoutRect>(r); })
        .Property(
            "horizontal", +[](ScrollView& s) { return s.horizontal; },
            +[](ScrollView& s, bool on) { s.horizontal = on; })
        .Property(
            "vertical", +[](ScrollView& s) { return s.vertical; },
            +[](ScrollView& s, bool on) { s.vertical = on; })
        .Property(
            "movementType", +[](ScrollView& s) { return static_cast<int>(s.movementType); },
            +[](ScrollView& s, int m) {
                // The count 3 belongs to the three constants above. For a value such as 3, Checked
                // throws before the assignment, so the field keeps its former type.
                s.movementType = Checked<ScrollView::MovementType>(m, 3, "movementType");
            })
        .Property(
            "elasticity", +[](ScrollView& s) { return s.elasticity; },
            +[](ScrollView& s, float e) { s.elasticity = e; })
        .Property(
            "inertia", +[](ScrollView& s) { return s.inertia; },
            +[](ScrollView& s, bool on) { s.inertia = on; })
        .Property(
            "decelerationRate", +[](ScrollView& s) { return s.decelerationRate; },
            +[](ScrollView& s, float r) { s.decelerationRate = r; })
        .Property(
            "scrollSensitivity", +[](ScrollView& s) { return s.scrollSensitivity; },
            +[](ScrollView& s, float v) { s.scrollSensitivity = v; })
        .Property("velocity", &ScrollView::velocity)
        .Property("normalizedPosition", &ScrollView::normalizedPosition,
                  &ScrollView::SetNormalizedPosition)
        .Property("horizontalNormalizedPosition", &ScrollView::horizontalNormalizedPosition,
                  &ScrollView::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollView::verticalNormalizedPosition,
                  &ScrollView::SetVerticalNormalizedPosition)
        .Property(
            "onValueChanged", +[](ScrollView& s) { return HandleOf(s, s.onValueChanged); })
        .Method("StopMovement", &ScrollView::StopMovement);
}

}  // namespace

// Registers the widget classes only. The classes of their event handles come from
// BindUiEventClasses, which is not called from here.
void BindUiWidgets(binding::Registry& reg) {
    BindSelectables(reg);
    BindScrollView(reg);
}

}  // namespace Corvane
