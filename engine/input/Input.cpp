/*
 * Turns queued input events into per-frame state that can be read at any point in the frame. The
 * push calls only append an event to a mutex-guarded queue, and nothing readable changes until
 * BeginFrame takes the whole queue and replays it in order. Held keys and pointers carry over
 * between frames, while key edges, typed text and wheel steps start afresh each time. The readers
 * take no lock, so they belong on the thread that calls BeginFrame.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace engine {
namespace {

struct State {
    std::mutex mutex;  // guards the queue: backends may push from their own thread
    std::vector<InputEvent> queue;
    std::vector<InputEvent> frame;  // the events the running frame took
    Vec2 pointer;
    // Where the pointer stood before this frame's events; GetAxis subtracts it from `pointer` to
    // get the movement.
    Vec2 frameStart;
    std::set<int> held;
    // `keys` lasts across frames, `down` and `up` hold one frame's edges. The transparent
    // comparator lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> keys, down, up;
    std::string text;
    float scrolled = 0;  // wheel steps up this frame
};

std::string MouseButtonKey(int button) {
    return "mouse " + std::to_string(button);
}

// A function-local static is built on first use, so input may be pushed during the start-up of
// other static objects.
State& S() {
    static State s;
    return s;
}

bool Has(const std::set<std::string, std::less<>>& set, std::string_view key) {
    return set.find(key) != set.end();
}

}  // namespace

void Input::Push(InputEvent event) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.queue.push_back(std::move(event));
}

void Input::PressPointer(Vec2 position, int pointerId) {
    Push({InputEvent::Kind::PointerDown, pointerId, position, {}, {}, {}});
}

void Input::MovePointer(Vec2 position, int pointerId) {
    Push({InputEvent::Kind::PointerMove, pointerId, position, {}, {}, {}});
}

void Input::ReleasePointer(Vec2 position, int pointerId) {
    Push({InputEvent::Kind::PointerUp, pointerId, position, {}, {}, {}});
}

void Input::Scroll(Vec2 position, Vec2 steps) {
    Push({InputEvent::Kind::Scroll, 0, position, steps, {}, {}});
}

void Input::PressKey(std::string key) {
    Push({InputEvent::Kind::KeyDown, 0, {}, {}, std::move(key), {}});
}

void Input::ReleaseKey(std::string key) {
    Push({InputEvent::Kind::KeyUp, 0, {}, {}, std::move(key), {}});
}

void Input::TypeText(std::string utf8) {
    Push({InputEvent::Kind::Text, 0, {}, {}, {}, std::move(utf8)});
}

void Input::PressMouseButton(int button) {
    PressKey(MouseButtonKey(button));
}

void Input::ReleaseMouseButton(int button) {
    ReleaseKey(MouseButtonKey(button));
}

// The returned reference is to the stored frame list, whose contents the next call replaces. A
// caller that needs the events for longer has to copy them.
const std::vector<InputEvent>& Input::BeginFrame() {
    State& s = S();
    std::vector<InputEvent>& events = s.frame;
    // Must come before the swap: the queue receives this vector, and last frame's events would
    // otherwise be queued again. Swapping also keeps the lock short and reuses both buffers.
    events.clear();
    {
        std::lock_guard lock(s.mutex);
        events.swap(s.queue);
    }
    s.down.clear();
    s.up.clear();
    s.text.clear();
    s.scrolled = 0;
    // Taken before the replay, so the mouse axes measure the whole frame's movement.
    s.frameStart = s.pointer;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::PointerDown:
                s.held.insert(e.pointerId);
                s.pointer = e.position;
                break;
            case InputEvent::Kind::PointerMove:
                s.pointer = e.position;
                break;
            case InputEvent::Kind::Scroll:
                s.pointer = e.position;
                s.scrolled += e.scroll.y;
                break;
            case InputEvent::Kind::PointerUp:
                s.held.erase(e.pointerId);
                s.pointer = e.position;
                break;
            case InputEvent::Kind::KeyDown:
                // Only a key that was not already held counts as going down, so a repeated KeyDown
                // leaves no second edge. A press and release within one frame ends up in both
                // `down` and `up` but not in `keys`, so GetKey misses a tap that GetKeyDown
                // reports.
                if (s.keys.insert(e.key).second) {
                    s.down.insert(e.key);
                }
                break;
            case InputEvent::Kind::KeyUp:
                // A release of a key that was not held is ignored, for example one that arrives
                // after Reset.
                if (s.keys.erase(e.key) > 0) {
                    s.up.insert(e.key);
                }
                break;
            case InputEvent::Kind::Text:
                s.text += e.text;
                break;
        }
    }
    return events;
}

const std::vector<InputEvent>& Input::frameEvents() {
    return S().frame;
}

Vec2 Input::pointerPosition() {
    return S().pointer;
}

bool Input::pointerHeld(int pointerId) {
    return S().held.count(pointerId) != 0;
}

bool Input::GetKey(std::string_view key) {
    return Has(S().keys, key);
}

bool Input::GetKeyDown(std::string_view key) {
    return Has(S().down, key);
}

bool Input::GetKeyUp(std::string_view key) {
    return Has(S().up, key);
}

bool Input::GetMouseButton(int button) {
    return Has(S().keys, MouseButtonKey(button));
}

float Input::GetAxis(std::string_view name) {
    const State& s = S();
    // Opposite directions cancel out: "left" with "d" gives 1 - 1 = 0, while "left" with "a" still
    // gives 0 - 1 = -1, since two keys for the same side count once.
    auto pair = [&](std::string_view neg1, std::string_view neg2, std::string_view pos1,
                    std::string_view pos2) {
        const bool neg = Has(s.keys, neg1) || Has(s.keys, neg2);
        const bool pos = Has(s.keys, pos1) || Has(s.keys, pos2);
        return static_cast<float>(pos) - static_cast<float>(neg);
    };
    if (name == "Mouse X") {
        // The net movement, not the path: from 100 to 130 and back to 120 within a frame gives 20.
        return s.pointer.x - s.frameStart.x;
    }
    if (name == "Mouse Y") {
        return s.pointer.y - s.frameStart.y;
    }
    if (name == "Mouse ScrollWheel") {
        return s.scrolled;
    }
    if (name == "Horizontal") {
        return pair("left", "a", "right", "d");
    }
    if (name == "Vertical") {
        return pair("down", "s", "up", "w");
    }
    return 0;
}

const std::string& Input::frameText() {
    return S().text;
}

// Takes the lock because it empties the queue too. Held keys are dropped without an entry in `up`,
// so no release edge is seen for them.
void Input::Reset() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.queue.clear();
    s.frame.clear();
    s.pointer = s.frameStart = {};
    s.held.clear();
    s.keys.clear();
    s.down.clear();
    s.up.clear();
    s.text.clear();
    s.scrolled = 0;
}

}  // namespace engine
