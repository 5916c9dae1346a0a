#include "engine/core/Transform.h"

#include "engine/core/SceneObject.h"
#include "engine/core/VectorFields.h"

namespace engine {

CORVANE_REGISTER_COMPONENT(Transform, Vec3Field("position", &Transform::position),
                           Vec3Field("rotation", &Transform::rotation),
                           Vec3Field("scale", &Transform::scale));

Affine3 Transform::WorldMatrix() const {
    const SceneObject* object = sceneObject();
    const Affine3 parent = object != nullptr && object->parent() != nullptr
                               ? WorldMatrixOf(object->parent())
                               : Affine3{};
    return parent * LocalMatrix();
}

Affine3 Transform::WorldMatrixOf(const SceneObject* object) {
    for (const SceneObject* o = object; o != nullptr; o = o->parent()) {
        if (const auto* t = o->GetComponent<Transform>()) {
            return t->WorldMatrix();
        }
    }
    return Affine3{};
}

}  // namespace engine
