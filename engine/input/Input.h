#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Vector.h"

namespace engine {

// One raw input event, as a backend (the window's SDL events) or a test queues it.
struct InputEvent {
    enum class Kind { PointerDown, PointerMove, PointerUp, Scroll, KeyDown, KeyUp, Text };
    Kind kind = Kind::PointerMove;
    int pointerId = 0;  // 0: the mouse or the first touch
    Vec2 position;      // pixels from the bottom-left corner of the screen
    Vec2 scroll;        // Scroll: wheel steps (x right, y up)
    std::string key;    // KeyDown/KeyUp: the key's name ("a", "left", "return", ...)
    std::string text;   // Text: UTF-8 text typed
};

// The input of the running frame. Events queue up between frames (from any source, in
// order) and are taken at the start of the next frame, which updates the state below;
// the event system then hands the frame's pointer events to the UI. Key names are lower case:
// letters and digits as themselves, "left", "right", "up", "down", "return",
// "backspace", "escape", "space", "tab".
class Input {
  public:
    // Queueing.
    static void Push(InputEvent event);
    static void PressPointer(Vec2 position, int pointerId = 0);
    static void MovePointer(Vec2 position, int pointerId = 0);
    static void ReleasePointer(Vec2 position, int pointerId = 0);
    static void Scroll(Vec2 position, Vec2 steps);
    static void PressKey(std::string key);
    static void ReleaseKey(std::string key);
    static void TypeText(std::string utf8);
    // Mouse buttons (0 left, 1 right, 2 middle) travel as the keys "mouse 0" to "mouse 2",
    // beside the pointer events a press of the left button also makes.
    static void PressMouseButton(int button);
    static void ReleaseMouseButton(int button);

    // Starts a frame (the frame loop calls it before the input services): takes the
    // queued events and applies them to the state. Returns the events, in order, which
    // frameEvents() also gives for the rest of the frame.
    static const std::vector<InputEvent>& BeginFrame();
    static const std::vector<InputEvent>& frameEvents();

    // State.
    static Vec2 pointerPosition();
    static bool pointerHeld(int pointerId = 0);
    static bool GetKey(std::string_view key);      // held
    static bool GetKeyDown(std::string_view key);  // went down this frame
    static bool GetKeyUp(std::string_view key);    // went up this frame
    static bool GetMouseButton(int button);        // held
    // "Mouse X", "Mouse Y": the pointer's movement this frame in pixels; "Mouse
    // ScrollWheel": the wheel steps scrolled up this frame (down is negative);
    // "Horizontal", "Vertical": -1, 0 or 1 from the arrow keys (or a/d, s/w). Unknown
    // names give 0.
    static float GetAxis(std::string_view name);
    // Text typed this frame.
    static const std::string& frameText();

    // Forgets queued events and state.
    static void Reset();
};

}  // namespace engine
