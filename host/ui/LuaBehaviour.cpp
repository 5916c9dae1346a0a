/*
 * Connects widget events to script functions through listeners that hold a weak pointer to a
 * Bound, so dropping the owning shared pointer is enough to silence a listener still sitting on a
 * widget. AddButtonClick keeps its owners in `buttons`, and the pointer, toggle, input, slider,
 * dropdown and link bindings keep theirs in bound_ by way of Bind. AddClick and AddPress instead
 * fill a LongPressInfo record, which gets its events from its own hooks and its time from OnFrame.
 * OnDestroyed empties all three stores before it calls the script side.
 */
#include "host/ui/LuaBehaviour.h"

#include <algorithm>
#include <utility>

#include "engine/core/ComponentRegistry.h"
#include "host/shell/Util.h"
#include "host/ui/ButtonHandler.h"
#include "host/ui/ScriptCall.h"

// The initialiser is run for its effect: it registers the component type while static objects are
// set up. Nothing reads the constant itself.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<Corvane::LuaBehaviour>();

namespace Corvane {
namespace {

using Bound = LuaBehaviour::Bound;

// The widget's audio source, added (silent until a script gives it a clip and plays it)
// when it has none.
engine::AudioSource* AudioSourceOf(engine::Component& widget) {
    // An existing source is returned with its settings untouched; playOnAwake is cleared only on a
    // source added here.
    if (auto* source = widget.GetComponent<engine::AudioSource>()) {
        return source;
    }
    auto* source = widget.sceneObject()->AddComponent<engine::AudioSource>();
    if (source != nullptr) {
        source->playOnAwake = false;
    }
    return source;
}

// Calls the bound function while it is still bound.
template <class... A>
void CallIfBound(const std::weak_ptr<Bound>& weak, const char* what, A&&... args) {
    // The lock fails once the binding was replaced or removed, and the event is then ignored.
    // While it holds, it keeps the Bound alive even if the called function drops the owning entry.
    if (std::shared_ptr<Bound> bound = weak.lock()) {
        const binding::LuaFunction fn = bound->fn;  // the call may rebind the event
        CallBound(fn, what, std::forward<A>(args)...);
    }
}

VoidDelegate& SlotOf(ButtonHandler& handler, LuaBehaviour::Point point) {
    switch (point) {
        case LuaBehaviour::Point::Down:
            return handler.onDown;
        case LuaBehaviour::Point::Move:
            return handler.onMove;
        case LuaBehaviour::Point::Up:
            return handler.onUp;
        case LuaBehaviour::Point::Enter:
            return handler.onEnter;
        case LuaBehaviour::Point::Exit:
            // Exit leaves the switch and is served by the return below it, which also gives the
            // function a result on every path.
            break;
    }
    return handler.onExit;
}

}  // namespace

// Stores the function as the single owner of the event's binding and hands back a weak pointer for
// the listener. An invalid function removes the binding instead, and the pointer returned is then
// already expired, which AddPoint uses to tell the two cases apart.
std::weak_ptr<Bound> LuaBehaviour::Bind(engine::Object* owner, const void* event,
                                        binding::LuaFunction fn) {
    // Entries of destroyed widgets go first; their listeners went with them.
    std::erase_if(bound_, [](const auto& item) { return !item.second.owner; });
    const Key key{owner, event};
    if (!fn.IsValid()) {
        bound_.erase(key);
        return {};
    }
    auto bound = std::make_shared<Bound>(Bound{std::move(fn)});
    // Overwriting the entry drops the earlier Bound, so listeners made for it can no longer lock
    // their pointer.
    bound_[key] = Entry{engine::Ref<engine::Object>(owner), bound};
    return bound;
}

void LuaBehaviour::Unbind(engine::Object* owner, const void* event) {
    bound_.erase(Key{owner, event});
}

LongPressInfo* LuaBehaviour::RecordOf(const engine::Button* button) const {
    for (const auto& record : m_long_press) {
        // The reference of a destroyed button yields null, so without the second test a null
        // argument would match such a dead record.
        if (record->this_btn.Get() == button && button != nullptr) {
            return record.get();
        }
    }
    return nullptr;
}

// Keeps one record per button, so AddClick and AddPress on the same button share their press state
// and the handler hooks are appended only once. Dead records are swept only when a new one has to
// be made.
LongPressInfo& LuaBehaviour::RecordFor(engine::Button* button) {
    if (LongPressInfo* record = RecordOf(button)) {
        return *record;
    }
    // Records of destroyed buttons are of no further use.
    std::erase_if(m_long_press, [](const auto& r) { return !r->this_btn; });
    m_long_press.push_back(LongPressInfo::Create(button));
    return *m_long_press.back();
}

void LuaBehaviour::AddClick(engine::Button* button, binding::LuaFunction fn,
                            std::shared_ptr<engine::AudioClip> clip, bool no_sound) {
    // An invalid function changes nothing here, so an earlier click stays bound; RemoveClick is
    // the way to drop it.
    if (button == nullptr || !fn.IsValid()) {
        return;
    }
    engine::AudioSource* source = nullptr;
    if (!no_sound) {
        source = AudioSourceOf(*button);
        if (source != nullptr) {
            source->setReverbZoneMix(0);
            source->setSpatialBlend(0.5f);
            // A null clip leaves the clip the source already has.
            if (clip != nullptr) {
                source->setClip(std::move(clip));
            }
        }
    }
    LongPressInfo& record = RecordFor(button);
    record.click_call_back = std::move(fn);
    // With no_sound the source is null, so binding again without sound also clears the reference
    // from an earlier call.
    record.audio = engine::Ref<engine::AudioSource>(source);
}

void LuaBehaviour::AddPress(engine::Button* button, binding::LuaFunction fn, float begin_time,
                            float interval) {
    if (button == nullptr || !fn.IsValid()) {
        return;
    }
    // Only the long-press half of the record is written, so a click function set by AddClick
    // survives, and the order of the two calls doesn't matter.
    LongPressInfo& record = RecordFor(button);
    record.press_call_back = std::move(fn);
    record.begin_interval = begin_time;
    record.interval = interval;
}

void LuaBehaviour::AddPoint(Point point, engine::SceneObject* object, binding::LuaFunction fn) {
    if (object == nullptr) {
        return;
    }
    ButtonHandler* handler = ButtonHandler::Get(object);
    if (handler == nullptr) {
        return;
    }
    // The slot's address serves as the event part of the key, so the five pointer events of one
    // object are bound independently of each other.
    VoidDelegate& slot = SlotOf(*handler, point);
    std::weak_ptr<Bound> weak = Bind(object, &slot, std::move(fn));
    if (weak.expired()) {
        slot.Clear();  // no function: the slot calls nothing any more
        return;
    }
    slot.Assign([weak](engine::Vec2 position) { CallIfBound(weak, "pointer function", position); });
}

// Replaces the button's click listeners with one for this function. Unlike AddClick, an invalid
// function counts as a removal: the old listeners and the old entry are gone before it is tested.
void LuaBehaviour::AddButtonClick(engine::Button* button, binding::LuaFunction fn) {
    if (button == nullptr) {
        return;
    }
    AudioSourceOf(*button);
    button->onClick.RemoveAllListeners();
    buttons.erase(button);
    if (!fn.IsValid()) {
        return;
    }
    auto bound = std::make_shared<Bound>(Bound{std::move(fn)});
    buttons[button] = bound;
    std::weak_ptr<Bound> weak = bound;
    // The listener keeps a checked reference rather than the raw pointer, and the script function
    // receives the button it yields at the time of the click.
    engine::Ref<engine::Button> ref(button);
    button->onClick.AddListener([weak, ref] { CallIfBound(weak, "click function", ref.Get()); });
}

// An invalid function leaves the present listener in place; ClearToggleListen removes it. The
// script function receives the toggle and its new state.
void LuaBehaviour::AddToggleListen(engine::Toggle* toggle, binding::LuaFunction fn) {
    if (toggle == nullptr || !fn.IsValid()) {
        return;
    }
    AudioSourceOf(*toggle);
    toggle->onValueChanged.RemoveAllListeners();
    std::weak_ptr<Bound> weak = Bind(toggle, &toggle->onValueChanged, std::move(fn));
    engine::Ref<engine::Toggle> ref(toggle);
    toggle->onValueChanged.AddListener(
        [weak, ref](bool on) { CallIfBound(weak, "toggle function", ref.Get(), on); });
}

void LuaBehaviour::InputAddValueListen(engine::InputField* input, binding::LuaFunction fn) {
    if (input == nullptr || !fn.IsValid()) {
        return;
    }
    input->onValueChanged.RemoveAllListeners();
    std::weak_ptr<Bound> weak = Bind(input, &input->onValueChanged, std::move(fn));
    engine::Ref<engine::InputField> ref(input);
    input->onValueChanged.AddListener([weak, ref](const std::string& text) {
        CallIfBound(weak, "input function", ref.Get(), text);
    });
}

// Keyed by onEndEdit, so this binding and the one from InputAddValueListen live side by side on
// the same field.
void LuaBehaviour::InputAddFinishListen(engine::InputField* input, binding::LuaFunction fn) {
    if (input == nullptr || !fn.IsValid()) {
        return;
    }
    input->onEndEdit.RemoveAllListeners();
    std::weak_ptr<Bound> weak = Bind(input, &input->onEndEdit, std::move(fn));
    engine::Ref<engine::InputField> ref(input);
    input->onEndEdit.AddListener([weak, ref](const std::string& text) {
        CallIfBound(weak, "end-edit function", ref.Get(), text);
    });
}

void LuaBehaviour::SliderAddValueListen(engine::Slider* slider, binding::LuaFunction fn) {
    if (slider == nullptr || !fn.IsValid()) {
        return;
    }
    slider->onValueChanged.RemoveAllListeners();
    std::weak_ptr<Bound> weak = Bind(slider, &slider->onValueChanged, std::move(fn));
    // The script function gets just the value, not the slider, so no reference to the widget is
    // captured.
    slider->onValueChanged.AddListener(
        [weak](float value) { CallIfBound(weak, "slider function", value); });
}

void LuaBehaviour::DropDownAddListen(engine::Dropdown* dropdown, binding::LuaFunction fn) {
    if (dropdown == nullptr || !fn.IsValid()) {
        return;
    }
    dropdown->onValueChanged.RemoveAllListeners();
    std::weak_ptr<Bound> weak = Bind(dropdown, &dropdown->onValueChanged, std::move(fn));
    dropdown->onValueChanged.AddListener(
        [weak](int index) { CallIfBound(weak, "dropdown function", index); });
}

void LuaBehaviour::DropDownAddOption(engine::Dropdown* dropdown,
                                     const std::vector<std::string>& options) {
    // A null dropdown is an error here, whereas the binding methods quietly ignore a null widget.
    if (dropdown == nullptr) {
        throw std::invalid_argument("DropDownAddOption needs a dropdown");
    }
    dropdown->AddOptions(options);
}

void LuaBehaviour::InlineTextAddHrefClick(engine::InlineText* text, binding::LuaFunction fn) {
    if (text == nullptr || !fn.IsValid()) {
        return;
    }
    text->RemoveAllLinkListeners();
    // Link listeners are added through methods of the text, with no event object to point at, so
    // the text's own address fills both halves of the key.
    std::weak_ptr<Bound> weak = Bind(text, text, std::move(fn));
    engine::Ref<engine::InlineText> ref(text);
    text->AddLinkListener([weak, ref](const std::string& value, int id) {
        CallIfBound(weak, "link function", ref.Get(), value, id);
    });
}

void LuaBehaviour::RemoveClick(engine::Selectable* widget) {
    if (widget == nullptr) {
        return;
    }
    if (auto it = buttons.find(widget); it != buttons.end()) {
        // Released in place as well as erased, because a call under way may hold a lock on the
        // same Bound.
        it->second->fn.Release();
        buttons.erase(it);
    }
    // For a widget that is not a button the cast gives null, and RecordOf answers null in turn. A
    // record that is found stays in the list with its hooks, ready for a later AddClick or
    // AddPress to fill again.
    if (LongPressInfo* record = RecordOf(dynamic_cast<engine::Button*>(widget))) {
        record->click_call_back.Release();
        record->press_call_back.Release();
    }
}

// Touches only `buttons` and the long-press records. Bindings in bound_, such as toggles and
// pointer events, stay until they are replaced, unbound or cleared by OnDestroyed.
void LuaBehaviour::ClearClick() {
    for (auto& [widget, bound] : buttons) {
        bound->fn.Release();
    }
    buttons.clear();
    for (const auto& record : m_long_press) {
        record->click_call_back.Release();
        record->press_call_back.Release();
    }
}

void LuaBehaviour::ClearToggleListen(engine::Toggle* toggle) {
    if (toggle == nullptr) {
        return;
    }
    // Removes every listener of the toggle's event, including any not added by this component.
    toggle->onValueChanged.RemoveAllListeners();
    Unbind(toggle, &toggle->onValueChanged);
}

void LuaBehaviour::OnFrame() {
    // A copy: a long-press function may bind further buttons while the walk runs; their
    // records are stepped from the next frame.
    const std::vector<std::shared_ptr<LongPressInfo>> records = m_long_press;
    for (const auto& record : records) {
        if (record) {
            record->Update();
        }
    }
}

// Script functions are dropped first, so the script's OnDestroy runs with no widget binding left.
// m_self is released last because it is the argument of that call; if it was never set, an empty
// value is passed instead.
void LuaBehaviour::OnDestroyed() {
    ClearClick();
    // Every other binding goes too, so nothing of this view is called from here on.
    bound_.clear();
    m_long_press.clear();
    Util::ClearMemory();
    std::vector<binding::Value> args;
    args.emplace_back(m_self.IsValid() ? binding::Value(binding::LuaRef(m_self))
                                       : binding::Value());
    Util::CallMethod("ViewBase", "OnDestroy", args);
    m_self.Release();
}

}  // namespace Corvane
