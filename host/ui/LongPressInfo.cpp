/*
 * Turns the pointer events of one button into clicks and timed long presses. The down, up and exit
 * hooks change the press state, and a release may fire the click, while Update compares that state
 * with the game clock and fires the long press. Both sides share is_press_func_called: once Update
 * has set it, the release that ends the press no longer counts as a click.
 */
#include "host/ui/LongPressInfo.h"

#include "engine/core/Application.h"
#include "host/ui/ButtonHandler.h"
#include "host/ui/ScriptCall.h"

namespace Corvane {
namespace {

float Now() {
    return static_cast<float>(engine::Application::Instance().time());
}

}  // namespace

// The hooks are appended, so other listeners of the same handler stay. Without a handler the
// record is still returned, but no press ever reaches it.
std::shared_ptr<LongPressInfo> LongPressInfo::Create(engine::Button* button) {
    std::shared_ptr<LongPressInfo> info(new LongPressInfo(button));
    if (ButtonHandler* handler = ButtonHandler::Get(button->sceneObject())) {
        std::weak_ptr<LongPressInfo> weak = info;
        handler->onDown.Append([weak](engine::Vec2) {
            if (auto self = weak.lock()) {
                self->OnPressStart();
            }
        });
        handler->onUp.Append([weak](engine::Vec2) {
            if (auto self = weak.lock()) {
                self->OnRelease();
            }
        });
        handler->onExit.Append([weak](engine::Vec2) {
            if (auto self = weak.lock()) {
                self->OnCancel();
            }
        });
    }
    return info;
}

bool LongPressInfo::Interactable() const {
    engine::Button* button = this_btn.Get();
    return button != nullptr && button->IsInteractable();
}

void LongPressInfo::OnPressStart() {
    if (!Interactable()) {
        return;
    }
    is_pressing = true;
    press_time = Now();
    is_press_func_called = false;
}

void LongPressInfo::OnRelease() {
    if (!is_pressing) {
        return;
    }
    is_pressing = false;
    if (Interactable() && !is_press_func_called && click_call_back.IsValid()) {
        // A copy: the function may rebind or release this record's functions.
        const binding::LuaFunction fn = click_call_back;
        CallBound(fn, "click function", this_btn.Get());
    }
}

void LongPressInfo::Update() {
    if (!is_pressing) {
        return;
    }
    const float now = Now();
    // Strictly longer: with begin_interval 1 and a press at 10, a step at 11 does nothing and one
    // at 11.25 may fire. With interval 0.5 the next call then needs a step later than 11.75.
    if (!(now - press_time > begin_interval)) {
        return;
    }
    if (interval < 0 && is_press_func_called) {
        return;
    }
    if (!(now - last_press_func_time > interval)) {
        return;
    }
    // Tested before the flag is set, so on a button with no long-press function even a very long
    // hold still ends as a click.
    if (!press_call_back.IsValid()) {
        return;
    }
    last_press_func_time = now;
    const binding::LuaFunction fn = press_call_back;
    is_press_func_called = true;
    CallBound(fn, "long-press function", this_btn.Get());
}

}  // namespace Corvane
