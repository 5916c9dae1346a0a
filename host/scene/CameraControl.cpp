/*
 * Places and steers cameras from angles, a target, the player's input or the scene's main camera.
 * The components share no state: each reads its own public fields and writes a transform or
 * camera, except CameraManager, which only stores two directions. CameraFollow needs its start
 * step before its first late-frame step, because the start step measures the offset that the later
 * one subtracts.
 */
#include "host/scene/CameraControl.h"

#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"

namespace Corvane {

using engine::Mat3;
using engine::Vec3;

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// With this order of terms Y cross Z gives X, which is why LookRotation takes right as up cross
// forward and then up as forward cross right.
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The rotation whose +Z points along `forward` and whose +Y leans towards `up`. A forward
// along `up` keeps the world's X as its right.
Mat3 LookRotation(Vec3 forward, Vec3 up) {
    const Vec3 z = forward.Normalized();
    Vec3 x = Cross(up, z).Normalized();
    // Right is the zero vector when forward is parallel to up. Projecting the world's X off
    // forward then gives a usable right: forward (0, -1, 0) yields (1, 0, 0).
    if (x == Vec3{}) {
        x = Cross(Cross(z, Vec3{1, 0, 0}), z).Normalized();
    }
    const Vec3 y = Cross(z, x);
    Mat3 r;
    const Vec3 axes[3] = {x, y, z};
    // The axes go in as columns, so the matrix times (0, 0, 1) gives back the forward direction.
    for (int column = 0; column < 3; ++column) {
        r.m[0][column] = axes[column].x;
        r.m[1][column] = axes[column].y;
        r.m[2][column] = axes[column].z;
    }
    return r;
}

}  // namespace

// Forward is the position reversed, before the height scale, so the view passes through the
// origin. With alpha 45, beta 0 and zScale 1 the tangent is 1: the object sits at (0, 1, -1) and
// looks along (0, -1, 1).
void CalcCamParam::CalcCam() {
    const float a = alpha * kDegreesToRadians;
    const float b = beta * kDegreesToRadians;
    const float t = std::tan(a);
    const Vec3 position = Vec3{std::sin(b) / t, 1, -std::cos(b) / t} * (1 / zScale);
    const Vec3 forward{-std::sin(b) / t, -1, std::cos(b) / t};
    // The divisions above may already have produced infinity or NaN. Leaving before the first
    // write keeps such values out of the transform.
    if (t == 0 || zScale == 0 || !Finite(position) || !Finite(forward)) {
        return;
    }
    engine::Transform* own = transform();
    own->SetPosition(position);
    own->SetEulerAngles(LookRotation(forward, {0, 1, 0}).ToEuler());
}

void CameraFollow::OnStart() {
    // A target that resolves here overwrites any offset set beforehand; without one the offset
    // keeps its value. With the target at x 5 and the follower at 2 the offset is 3, so a target
    // at 9 later puts the follower at 6.
    if (engine::Transform* t = target.Get()) {
        offset = t->position() - transform()->position();
    }
}

void CameraFollow::OnLateFrame() {
    if (engine::Transform* t = target.Get()) {
        transform()->SetPosition(t->position() - offset);
    }
}

void CameraMove::OnFrame() {
    engine::Camera* camera = targetCam.Get();
    if (camera == nullptr) {
        return;
    }
    using engine::Input;
    if (const float wheel = Input::GetAxis("Mouse ScrollWheel"); wheel != 0) {
        if (camera->orthographic) {
            // A positive wheel value shrinks the view: 0.1 at the default sensitivity of 10 takes
            // 1 off.
            camera->orthographicSize -= wheel * sensitivetyMouseWheel;
        } else {
            camera->fieldOfView -= wheel * sensitivetyMouseWheel;
        }
    }
    engine::Transform* t = camera->transform();
    if (Input::GetMouseButton(1)) {
        const Vec3 turn{-Input::GetAxis("Mouse Y") * sensitivityMouse,
                        Input::GetAxis("Mouse X") * sensitivityMouse, 0};
        // About the camera's own axes: the turn applies inside its current rotation.
        t->SetLocalEulerAngles(
            (Mat3::FromEuler(t->localEulerAngles()) * Mat3::FromEuler(turn)).ToEuler());
    }
    // Both moves come after the turn, so they follow the axes the camera has just been given.
    const float horizontal = Input::GetAxis("Horizontal");
    if (horizontal != 0) {
        t->SetPosition(t->position() +
                       t->worldRotation() * Vec3{horizontal * sensitivetyKeyBoard, 0, 0});
    }
    const float vertical = Input::GetAxis("Vertical");
    if (vertical != 0) {
        t->SetPosition(t->position() +
                       t->worldRotation() * Vec3{0, vertical * sensitivetyKeyBoard, 0});
    }
}

void CameraManager::OnCreate() {
    if (mainCam.Get() == nullptr) {
        for (engine::SceneObject* o : engine::SceneObject::FindAllWithTag("MainCamera")) {
            // Tagged objects that carry no camera are passed over until one has it.
            if (auto* camera = o->GetComponent<engine::Camera>()) {
                mainCam = engine::Ref<engine::Camera>(camera);
                break;
            }
        }
    }
    engine::Camera* camera = mainCam.Get();
    if (camera == nullptr) {
        engine::log::Warning("CameraManager: there is no main camera");
        return;
    }
    const Mat3& rotation = camera->transform()->worldRotation();
    Vec3 x = rotation * Vec3{1, 0, 0};
    Vec3 y = rotation * Vec3{0, 1, 0};
    // Height is dropped before normalizing, so a tilted axis still ends with length 1: an up of
    // (0, 0.7, 0.7) becomes (0, 0, 1).
    x.y = 0;
    y.y = 0;
    fixedX = x.Normalized();
    fixedY = y.Normalized();
}

}  // namespace Corvane
