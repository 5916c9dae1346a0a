#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/Vector.h"

union SDL_Event;

namespace engine {

// What an SDL event means for the window that received it, beside the input it queues.
enum class WindowSignal { None, Close, Minimised, Restored, Resized };

// Turns a window's SDL events into the engine's input (queued on Input) in the engine's
// terms: positions in pixels from the bottom-left corner, the left mouse button as pointer
// 0 (plus the "mouse 0" key; right and middle are "mouse 1" and "mouse 2"), each touch as
// the lowest pointer id free while it lasts (the first touch is 0, like the mouse), key
// names in lower case ("a", "left", "return", "left shift"), typed text as UTF-8. Key
// repeats are dropped (a held key is down once), and the mouse events SDL makes up from
// touches are dropped in favour of the touches themselves.
class SdlInput {
  public:
    // `windowSize` is the window's size in pixels when the event came.
    WindowSignal Translate(const SDL_Event& event, Vec2 windowSize);

  private:
    // Pointer id of a touch: assigned on its first event, freed when it lifts.
    int PointerFor(std::int64_t finger);
    void Lift(std::int64_t finger);

    std::vector<std::pair<std::int64_t, int>> touches_;
};

}  // namespace engine
