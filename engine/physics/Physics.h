#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "engine/physics/BoxCollider.h"
#include "engine/physics/Ray.h"

namespace engine {

struct RaycastHit {
    BoxCollider* collider = nullptr;
    Vec3 point;
    float distance = 0;
};

class Physics {
  public:
    static constexpr std::uint32_t kAllLayers = 0xffffffffu;

    // The nearest box the ray enters within `maxDistance` of its origin, among the
    // enabled colliders of active objects whose layer is in `layerMask`. A box that
    // contains the origin is not hit (the ray leaves it, it does not enter it).
    static std::optional<RaycastHit> Raycast(
        const Ray& ray, float maxDistance = std::numeric_limits<float>::infinity(),
        std::uint32_t layerMask = kAllLayers);
};

}  // namespace engine
