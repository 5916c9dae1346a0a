#pragma once

#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/physics/Ray.h"
#include "engine/render/RenderTarget.h"

namespace engine {

// A camera at its object's Transform, looking along the Transform's +Z with +Y up (no
// Transform: at the origin looking down +Z). Screen points are pixels from the
// bottom-left corner of a screen of `screenWidth` x `screenHeight`.
//
// In the render phase every enabled camera on an active object draws the scene's
// renderers, cameras of lower `depth` first; each starts by clearing the frame as its
// `clearFlags` say, and hands what it drew to the post-processing effects on its object
// (see the renderer).
class Camera : public Component {
    CORVANE_COMPONENT("Camera")

  public:
    enum class ClearFlags { SolidColor, Nothing };

    Camera();
    ~Camera() override;
    // Every camera that exists, in creation order.
    static const std::vector<Camera*>& All();

    bool orthographic = false;
    float fieldOfView = 60;      // vertical, degrees (perspective)
    float orthographicSize = 5;  // half the view's height in world units (orthographic)
    float nearClip = 0.3f;       // what is nearer or farther along the view is not drawn
    float farClip = 1000;
    float screenWidth = 1280;
    float screenHeight = 720;
    float depth = 0;
    ClearFlags clearFlags = ClearFlags::SolidColor;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
    // Set: the camera draws into this target (at its size) instead of the screen, and
    // canvases stay on the screen.
    std::shared_ptr<RenderTarget> targetTexture;

    // The ray through the screen point: from the camera's position through the point on
    // the view (perspective), or from the point on the camera's plane straight ahead
    // (orthographic). The direction has unit length.
    Ray ScreenPointToRay(float x, float y) const;
};

}  // namespace engine
