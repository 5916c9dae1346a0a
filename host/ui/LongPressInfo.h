#pragma once

#include <memory>

#include "binding/core/Refs.h"
#include "engine/audio/AudioSource.h"
#include "engine/ui/widgets/Button.h"

namespace Corvane {

// The click and long-press record of one button. It hooks itself into the button's
// ButtonHandler (press on down, release on up, cancel on exit) and, stepped once per frame
// by its owner, calls the long-press function once the press has been held longer than
// `begin_interval`, then each time more than `interval` has passed (once per press when
// `interval` is negative). A release is a click only while the long-press function has
// not fired during the press. Times are game time in seconds.
//
// Made with Create, the record is shared with the handlers it hooks: they hold it weakly,
// so once its owner drops it they do nothing, and its functions are never called again.
class LongPressInfo : public std::enable_shared_from_this<LongPressInfo> {
  public:
    static std::shared_ptr<LongPressInfo> Create(engine::Button* button);

    float interval = -1;
    float begin_interval = 1;
    binding::LuaFunction click_call_back;
    binding::LuaFunction press_call_back;
    engine::Ref<engine::AudioSource> audio;  // the click sound source; not played here
    bool is_pressing = false;
    bool is_press_func_called = false;
    float press_time = 0;
    float last_press_func_time = 0;
    engine::Ref<engine::Button> this_btn;

    void Update();

    // The three hooked handlers.
    void OnPressStart();
    void OnRelease();
    void OnCancel() { is_pressing = false; }

  private:
    explicit LongPressInfo(engine::Button* button) : this_btn(button) {}
    bool Interactable() const;
};

}  // namespace Corvane
