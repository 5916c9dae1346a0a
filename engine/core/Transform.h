#pragma once

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

// Where a scene object sits in 3D space: a position, Euler rotation (degrees) and scale
// relative to the nearest ancestor that has a Transform (the world when none has).
// Objects without a Transform are the identity: they pass their parent's space on.
class Transform : public Component {
    CORVANE_COMPONENT("Transform")

  public:
    Vec3 position;        // local
    Vec3 rotation;        // local Euler angles in degrees
    Vec3 scale{1, 1, 1};  // local

    Affine3 LocalMatrix() const { return Affine3::FromTRS(position, rotation, scale); }
    // Local space -> world space, through every ancestor's Transform.
    Affine3 WorldMatrix() const;
    Vec3 WorldPosition() const { return WorldMatrix().translation; }

    // The world matrix of `object`'s space: its own Transform's, else that of its
    // nearest ancestor with one, else the identity.
    static Affine3 WorldMatrixOf(const SceneObject* object);
};

}  // namespace engine
