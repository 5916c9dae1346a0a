#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Vector.h"
#include "engine/physics/Camera.h"

namespace Corvane {

// Places its object every frame on a view of the origin from two angles: elevation
// `alpha` and `beta` around the vertical axis (degrees), at height 1 / `zScale`, looking
// at the origin. An elevation whose tangent is 0 or a zero `zScale` has no such place: the
// object then stays where it is.
class CalcCamParam : public engine::Component {
    CORVANE_COMPONENT("CalcCamParam")

  public:
    float alpha = 40;
    float beta = 45;
    float zScale = 1;

    void OnFrame() override { CalcCam(); }
    void CalcCam();
};

// Keeps its object at the offset to `target` that it had when it started. The follower
// moves in the late-frame step, after the target has moved in its frame.
class CameraFollow : public engine::Component {
    CORVANE_COMPONENT("CameraFollow")

  public:
    engine::Ref<engine::Transform> target;
    engine::Vec3 offset;  // target position minus own position

    void OnStart() override;
    void OnLateFrame() override;
};

// A free camera on mouse and keyboard: the wheel zooms (orthographic size or field of
// view), the held right button turns it with the mouse, the horizontal and vertical axes
// move it along its own x and y axes.
class CameraMove : public engine::Component {
    CORVANE_COMPONENT("CameraMove")

  public:
    engine::Ref<engine::Camera> targetCam;
    float sensitivityMouse = 2;
    float sensitivetyKeyBoard = 0.1f;
    float sensitivetyMouseWheel = 10;

    void OnFrame() override;
};

// The main camera's right and up directions flattened onto the ground plane, taken once
// when created. The main camera is `mainCam` when set, else the camera of the first
// active object tagged "MainCamera". A direction with nothing left on the ground (up for
// a camera looking straight ahead) is the zero vector.
class CameraManager : public engine::Component {
    CORVANE_COMPONENT("CameraManager")

  public:
    engine::Vec3 fixedX;
    engine::Vec3 fixedY;
    engine::Ref<engine::Camera> mainCam;

    engine::Vec3 FixedX() const { return fixedX; }
    engine::Vec3 FixedY() const { return fixedY; }

    void OnCreate() override;
};

}  // namespace Corvane
