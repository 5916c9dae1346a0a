/*
 * Translates SDL window events into calls on Input and reports through the return value what
 * concerns the window itself. Mouse, touch and key events are converted to the engine's
 * coordinates, pointer ids and key names, then queued, so they take effect when Input next begins
 * a frame. The only state kept between events is the table of active touches, which gives a finger
 * the same pointer id from its first event until it lifts.
 */
#include "engine/input/SdlInput.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <SDL.h>

#include "engine/input/Input.h"

namespace engine {
namespace {

// SDL's key names ("A", "Left", "Return", "Left Shift") in lower case.
std::string KeyName(SDL_Keycode key) {
    std::string name = SDL_GetKeyName(key);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII key names can be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// SDL counts y down from the top row, the engine up from the bottom one. In a window 600 high, y =
// 0 becomes 599 and y = 599 becomes 0.
Vec2 FromWindow(float x, float y, Vec2 size) {
    return {x, size.y - 1 - y};
}

// SDL numbers the middle button before the right one, so the values are mapped one by one. Other
// buttons give -1, which Translate drops.
int MouseButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

// Returns the finger's existing id, or assigns the lowest one not in use. With two fingers on 0
// and 1, lifting the first frees 0; the next finger down gets 0 while the other keeps 1.
int SdlInput::PointerFor(std::int64_t finger) {
    for (const auto& [id, pointer] : touches_) {
        if (id == finger) {
            return pointer;
        }
    }
    int pointer = 0;
    // Ends after at most touches_.size() steps, since that many touches cannot occupy more ids
    // than that.
    while (std::any_of(touches_.begin(), touches_.end(),
                       [pointer](const auto& t) { return t.second == pointer; })) {
        ++pointer;
    }
    touches_.emplace_back(finger, pointer);
    return pointer;
}

void SdlInput::Lift(std::int64_t finger) {
    std::erase_if(touches_, [finger](const auto& t) { return t.first == finger; });
}

WindowSignal SdlInput::Translate(const SDL_Event& event, Vec2 size) {
    switch (event.type) {
        case SDL_QUIT:
            return WindowSignal::Close;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return WindowSignal::Close;
                case SDL_WINDOWEVENT_MINIMIZED:
                    return WindowSignal::Minimised;
                case SDL_WINDOWEVENT_RESTORED:
                    return WindowSignal::Restored;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    return WindowSignal::Resized;
                default:
                    return WindowSignal::None;
            }
        case SDL_MOUSEMOTION:
            // SDL also sends mouse events made up from touches, marked with this id. The finger
            // cases below already report those touches, so letting these through would move the
            // pointer twice.
            if (event.motion.which != SDL_TOUCH_MOUSEID) {
                Input::MovePointer(FromWindow(static_cast<float>(event.motion.x),
                                              static_cast<float>(event.motion.y), size));
            }
            return WindowSignal::None;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = MouseButton(event.button.button);
            if (event.button.which == SDL_TOUCH_MOUSEID || button < 0) {
                return WindowSignal::None;
            }
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            const Vec2 at = FromWindow(static_cast<float>(event.button.x),
                                       static_cast<float>(event.button.y), size);
            // The left button is queued twice, as pointer 0 and then as the key "mouse 0"; the
            // other buttons become keys only.
            if (button == 0) {
                down ? Input::PressPointer(at) : Input::ReleasePointer(at);
            }
            down ? Input::PressMouseButton(button) : Input::ReleaseMouseButton(button);
            return WindowSignal::None;
        }
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) {
                return WindowSignal::None;
            }
            int x = 0, y = 0;
            // The position is the mouse's current one as SDL tracks it, not one read from the
            // wheel event.
            SDL_GetMouseState(&x, &y);
            // With flipped ("natural") scrolling SDL reports the opposite signs; multiplying by -1
            // restores them, so a positive y is up either way.
            const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            Input::Scroll(FromWindow(static_cast<float>(x), static_cast<float>(y), size),
                          {flip * event.wheel.preciseX, flip * event.wheel.preciseY});
            return WindowSignal::None;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // SDL gives finger positions as fractions of the window, so they are scaled to pixels
            // before the flip: y = 0.5 in a height of 600 is 300 from the top and becomes 299.
            const Vec2 at = FromWindow(event.tfinger.x * size.x, event.tfinger.y * size.y, size);
            const int pointer = PointerFor(event.tfinger.fingerId);
            if (event.type == SDL_FINGERDOWN) {
                Input::PressPointer(at, pointer);
            } else if (event.type == SDL_FINGERMOTION) {
                Input::MovePointer(at, pointer);
            } else {
                Input::ReleasePointer(at, pointer);
                // Only after the release has been queued under its id; from here on a new touch
                // may take that id.
                Lift(event.tfinger.fingerId);
            }
            return WindowSignal::None;
        }
        case SDL_KEYDOWN:
            // Dropped here so that a held key queues a single KeyDown.
            if (event.key.repeat == 0) {
                Input::PressKey(KeyName(event.key.keysym.sym));
            }
            return WindowSignal::None;
        case SDL_KEYUP:
            Input::ReleaseKey(KeyName(event.key.keysym.sym));
            return WindowSignal::None;
        case SDL_TEXTINPUT:
            Input::TypeText(event.text.text);
            return WindowSignal::None;
        default:
            return WindowSignal::None;
    }
}

}  // namespace engine
