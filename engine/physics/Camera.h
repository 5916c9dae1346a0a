#pragma once

#include "engine/core/Component.h"
#include "engine/physics/Ray.h"

namespace engine {

// A camera at its object's Transform, looking along the Transform's +Z with +Y up (no
// Transform: at the origin looking down +Z). Screen points are pixels from the
// bottom-left corner of a screen of `screenWidth` x `screenHeight`.
class Camera : public Component {
    CORVANE_COMPONENT("Camera")

  public:
    bool orthographic = false;
    float fieldOfView = 60;      // vertical, degrees (perspective)
    float orthographicSize = 5;  // half the view's height in world units (orthographic)
    float screenWidth = 1280;
    float screenHeight = 720;

    // The ray through the screen point: from the camera's position through the point on
    // the view (perspective), or from the point on the camera's plane straight ahead
    // (orthographic). The direction has unit length.
    Ray ScreenPointToRay(float x, float y) const;
};

}  // namespace engine
