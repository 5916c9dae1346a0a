#pragma once

#include "engine/math/Vector.h"

namespace engine {

// The size in pixels of the surface screen canvases fill: the window's when there is
// one, 1280 x 720 headless unless a test or a flag sets it.
class Screen {
  public:
    static Vec2 size();
    static void SetSize(Vec2 pixels);
};

}  // namespace engine
