/*
 * Keeps the list of existing cameras and turns screen points into world rays. Construction appends
 * a camera to the list and destruction removes it. ScreenPointToRay maps pixels to a -1 to 1
 * range, places that point in the camera's local space, and carries it to the world with the
 * object's matrix.
 */
#include "engine/physics/Camera.h"

#include <cmath>
#include <numbers>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/UiFields.h"

namespace engine {

CORVANE_REGISTER_COMPONENT(Camera, Field("orthographic", &Camera::orthographic),
                           Field("fieldOfView", &Camera::fieldOfView),
                           Field("orthographicSize", &Camera::orthographicSize),
                           Field("nearClip", &Camera::nearClip), Field("farClip", &Camera::farClip),
                           Field("screenWidth", &Camera::screenWidth),
                           Field("screenHeight", &Camera::screenHeight),
                           Field("depth", &Camera::depth),
                           EnumField("clearFlags", &Camera::clearFlags, {"SolidColor", "Nothing"}),
                           ColorField("backgroundColor", &Camera::backgroundColor));

namespace {

std::vector<Camera*>& Registry() {
    static std::vector<Camera*> all;
    return all;
}

}  // namespace

Camera::Camera() {
    Registry().push_back(this);
}

Camera::~Camera() {
    std::erase(Registry(), this);
}

const std::vector<Camera*>& Camera::All() {
    return Registry();
}

Ray Camera::ScreenPointToRay(float x, float y) const {
    const Affine3 world = Transform::WorldMatrixOf(sceneObject());
    // A zero or negative screen size becomes 1, which keeps the divisions below defined.
    const float width = screenWidth > 0 ? screenWidth : 1;
    const float height = screenHeight > 0 ? screenHeight : 1;
    const float aspect = width / height;
    // The point in [-1, 1] across the view, 0 at its centre.
    const float nx = 2 * x / width - 1;
    // On a 720 pixel high screen, y = 0 gives -1, 360 gives 0 and 720 gives 1.
    const float ny = 2 * y / height - 1;
    if (orthographic) {
        // With orthographicSize 5 on a 1280 x 720 screen, the right edge lies about 8.89 units
        // from the centre.
        const Vec3 local{nx * orthographicSize * aspect, ny * orthographicSize, 0};
        return {world.Point(local), world.Direction({0, 0, 1}).Normalized()};
    }
    // Dividing by 360 rather than 180 halves the angle: 60 degrees gives tan(30), about 0.577, the
    // half height of the view at distance 1.
    const float halfHeight = std::tan(fieldOfView * std::numbers::pi_v<float> / 360.0f);
    const Vec3 local{nx * halfHeight * aspect, ny * halfHeight, 1};
    return {world.translation, world.Direction(local).Normalized()};
}

}  // namespace engine
