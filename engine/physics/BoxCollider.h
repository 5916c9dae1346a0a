#pragma once

#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

// A box for ray casts: `center` and `size` in the local space of the object's Transform,
// so the box moves, turns and scales with the object. It takes part while it is enabled
// and its object is active, on the object's layer.
class BoxCollider : public Component {
    CORVANE_COMPONENT("BoxCollider")

  public:
    BoxCollider();
    ~BoxCollider() override;

    Vec3 center;
    Vec3 size{1, 1, 1};

    void OnDestroyed() override;

    // Every collider that exists, in creation order (destroyed ones leave the list).
    static const std::vector<BoxCollider*>& All();
};

}  // namespace engine
