/*
 * Keeps the list of existing colliders that Physics::Raycast walks. The constructor appends, and
 * both OnDestroyed and the destructor remove, so a collider leaves the list at whichever comes
 * first and the second removal finds nothing.
 */
#include "engine/physics/BoxCollider.h"

#include <algorithm>

#include "engine/core/VectorFields.h"

namespace engine {
namespace {

std::vector<BoxCollider*>& Colliders() {
    // Built on first use, so it is ready for the first constructor call.
    static std::vector<BoxCollider*> colliders;
    return colliders;
}

void Forget(BoxCollider* collider) {
    auto& all = Colliders();
    all.erase(std::remove(all.begin(), all.end(), collider), all.end());
}

}  // namespace

CORVANE_REGISTER_COMPONENT(BoxCollider, Vec3Field("center", &BoxCollider::center),
                           Vec3Field("size", &BoxCollider::size));

BoxCollider::BoxCollider() {
    Colliders().push_back(this);
}

BoxCollider::~BoxCollider() {
    Forget(this);
}

void BoxCollider::OnDestroyed() {
    Forget(this);
}

const std::vector<BoxCollider*>& BoxCollider::All() {
    return Colliders();
}

}  // namespace engine
