#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/text/InlineText.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/Dropdown.h"
#include "engine/ui/widgets/InputField.h"
#include "engine/ui/widgets/Slider.h"
#include "engine/ui/widgets/Toggle.h"
#include "host/framework/Base.h"
#include "host/ui/LongPressInfo.h"

namespace Corvane {

// The behaviour of a script-driven view: connects the view's widgets to script
// functions (clicks with long-press detection, raw pointer events, toggles, inputs,
// sliders, dropdowns, links), steps the long-press records each frame while enabled, and
// tells the script side when its object is destroyed ("ViewBase" "OnDestroy").
//
// Every function bound here is owned by this component; what the widgets hold is a
// listener that reaches it weakly. So a function is never called once its binding was
// replaced or removed, or once this component is gone, even when the event that would
// call it is already under way.
class LuaBehaviour : public View {
    CORVANE_COMPONENT("LuaBehaviour")

  public:
    // A bound function; listeners on widgets hold it weakly.
    struct Bound {
        binding::LuaFunction fn;
    };

    std::string data;
    // Plain clicks bound with AddButtonClick, by button.
    std::unordered_map<const void*, std::shared_ptr<Bound>> buttons;
    // Click and long-press records, in the order they were made.
    std::vector<std::shared_ptr<LongPressInfo>> m_long_press;
    binding::LuaTable m_self;

    void SetSelf(binding::LuaTable self) { m_self = std::move(self); }

    void AddClick(engine::Button* button, binding::LuaFunction fn,
                  std::shared_ptr<engine::AudioClip> clip, bool no_sound);
    void AddPress(engine::Button* button, binding::LuaFunction fn, float begin_time,
                  float interval);

    enum class Point { Down, Move, Up, Enter, Exit };
    void AddPoint(Point slot, engine::SceneObject* object, binding::LuaFunction fn);

    void AddButtonClick(engine::Button* button, binding::LuaFunction fn);
    void AddToggleListen(engine::Toggle* toggle, binding::LuaFunction fn);
    void InputAddValueListen(engine::InputField* input, binding::LuaFunction fn);
    void InputAddFinishListen(engine::InputField* input, binding::LuaFunction fn);
    void SliderAddValueListen(engine::Slider* slider, binding::LuaFunction fn);
    void DropDownAddListen(engine::Dropdown* dropdown, binding::LuaFunction fn);
    void DropDownAddOption(engine::Dropdown* dropdown, const std::vector<std::string>& options);
    void InlineTextAddHrefClick(engine::InlineText* text, binding::LuaFunction fn);

    // Drops every binding of the widget made for clicks: its AddButtonClick function and
    // the click and long-press functions of its record.
    void RemoveClick(engine::Selectable* widget);
    // Drops every click binding of this view (all of the above, for every widget).
    void ClearClick();
    void ClearToggleListen(engine::Toggle* toggle);

    // The record of a button, when it has one.
    LongPressInfo* RecordOf(const engine::Button* button) const;

    void OnFrame() override;
    void OnDestroyed() override;

  private:
    // One bound function per widget event (or handler slot), keyed by the widget and the
    // event's address; binding the event again replaces it.
    struct Key {
        const void* owner;
        const void* event;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.owner) * 31 + std::hash<const void*>()(k.event);
        }
    };
    struct Entry {
        engine::Ref<engine::Object> owner;
        std::shared_ptr<Bound> bound;
    };

    // Makes (or, for a null `fn`, just drops) the bound function of the event.
    std::weak_ptr<Bound> Bind(engine::Object* owner, const void* event, binding::LuaFunction fn);
    void Unbind(engine::Object* owner, const void* event);
    LongPressInfo& RecordFor(engine::Button* button);

    std::unordered_map<Key, Entry, KeyHash> bound_;
};

}  // namespace Corvane
