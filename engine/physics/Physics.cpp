/*
 * Finds the nearest box a ray enters. Raycast filters the colliders by state and layer, moves the
 * ray into each box's local space, and lets Entry do an axis-aligned slab test there. The distance
 * comes back unchanged from local space, so hits on differently scaled objects compare directly.
 */
#include "engine/physics/Physics.h"

#include <cmath>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {
namespace {

// Where the ray (in the box's space, direction not normalised) enters the box, as a
// multiple of the direction; nothing when it misses or starts inside.
std::optional<double> Entry(Vec3 origin, Vec3 direction, Vec3 low, Vec3 high) {
    const double o[3] = {origin.x, origin.y, origin.z};
    const double d[3] = {direction.x, direction.y, direction.z};
    const double lo[3] = {low.x, low.y, low.z};
    const double hi[3] = {high.x, high.y, high.z};
    // The ray is inside the box between the latest entry and the earliest exit over the three
    // axes, so the range starts unbounded and each axis narrows it.
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to these faces never crosses them: it misses unless it already runs
        // between them. Dividing by zero here could also produce NaN.
        if (d[axis] == 0) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) {
                return std::nullopt;
            }
            continue;
        }
        // From 0 with direction 2, faces at 4 and 6 give 2 and 3. A negative direction gives them
        // in reverse order, hence the swap.
        double t1 = (lo[axis] - o[axis]) / d[axis];
        double t2 = (hi[axis] - o[axis]) / d[axis];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave) {
            return std::nullopt;
        }
    }
    // Negative means the box is behind the origin or already contains it. An origin exactly on the
    // entry face gives 0 and still counts.
    if (enter < 0) {
        return std::nullopt;
    }
    return enter;
}

}  // namespace

std::optional<RaycastHit> Physics::Raycast(const Ray& ray, float maxDistance,
                                           std::uint32_t layerMask) {
    const Vec3 direction = ray.direction.Normalized();
    // Written as a negation so that a NaN distance is refused too.
    if (direction == Vec3{} || !(maxDistance >= 0)) {
        return std::nullopt;
    }
    std::optional<RaycastHit> nearest;
    for (BoxCollider* collider : BoxCollider::All()) {
        const SceneObject* object = collider->sceneObject();
        if (!collider->IsAlive() || object == nullptr || !collider->isActiveAndEnabled()) {
            continue;
        }
        const int layer = object->layer();
        if (layer < 0 || layer >= 32 || (layerMask & (std::uint32_t{1} << layer)) == 0) {
            continue;
        }
        const std::optional<Affine3> toLocal = Transform::WorldMatrixOf(object).Inverse();
        if (!toLocal) {
            continue;  // scaled to nothing
        }
        // A negative size describes the same box as a positive one. Without fabs, low would exceed
        // high and the parallel test in Entry would refuse every origin.
        const Vec3 half{std::fabs(collider->size.x) / 2, std::fabs(collider->size.y) / 2,
                        std::fabs(collider->size.z) / 2};
        // An affine map keeps the ray parameter, so the entry in box space is the
        // distance along the unit world direction.
        std::optional<double> t = Entry(toLocal->Point(ray.origin), toLocal->Direction(direction),
                                        collider->center - half, collider->center + half);
        // A later box must be strictly nearer than the stored distance to replace the hit.
        if (!t || *t > maxDistance || (nearest && *t >= nearest->distance)) {
            continue;
        }
        const auto distance = static_cast<float>(*t);
        nearest = RaycastHit{collider, ray.origin + direction * distance, distance};
    }
    return nearest;
}

}  // namespace engine
