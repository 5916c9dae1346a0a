/*
 * Stores a placement as local position, Euler angles and scale, and derives its world matrix only
 * when someone asks for it. Setters write a local value and then call MarkChanged, which flags the
 * object and what lies below it as stale. Reads of the world matrix and rotation go through
 * EnsureUpdated, which brings the parents up to date first and then rebuilds the cache from
 * theirs. World setters work the other way round: they convert the wanted value into the parent's
 * space and store it as a local one.
 */
#include "engine/core/Transform.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/core/SceneObject.h"
#include "engine/core/VectorFields.h"

namespace engine {

namespace {

// Undoes a parent's scale per axis: world 6 under parent 2 gives 3. A parent axis of 0 cannot be
// undone, so the world value is kept, which avoids an infinity in the local scale.
Vec3 DivideScale(Vec3 world, Vec3 parent) {
    auto div = [](float a, float b) { return b != 0 ? a / b : a; };
    return {div(world.x, parent.x), div(world.y, parent.y), div(world.z, parent.z)};
}

}  // namespace

CORVANE_REGISTER_COMPONENT(
    Transform,
    Field<Transform>(
        "position", [](const Transform& t) { return Vec3ToJson(t.localPosition()); },
        [](Transform& t, const nlohmann::json& v) { t.SetLocalPosition(Vec3FromJson(v)); }),
    Field<Transform>(
        "rotation", [](const Transform& t) { return Vec3ToJson(t.localEulerAngles()); },
        [](Transform& t, const nlohmann::json& v) { t.SetLocalEulerAngles(Vec3FromJson(v)); }),
    Field<Transform>(
        "scale", [](const Transform& t) { return Vec3ToJson(t.localScale()); },
        [](Transform& t, const nlohmann::json& v) { t.SetLocalScale(Vec3FromJson(v)); }));

// Updates first because a subclass may rewrite localPosition_ in UpdateLayout.
Vec3 Transform::localPosition() const {
    EnsureUpdated();
    return localPosition_;
}

void Transform::SetLocalPosition(Vec3 position) {
    localPosition_ = position;
    MarkChanged();
}

void Transform::SetLocalEulerAngles(Vec3 degrees) {
    localEuler_ = degrees;
    MarkChanged();
}

void Transform::SetLocalScale(Vec3 scale) {
    localScale_ = scale;
    MarkChanged();
}

// Under an unrotated parent at (10, 0, 0) with scale 2, world (14, 0, 0) is stored as local (2, 0,
// 0). When the parent's matrix has no inverse, the local position stays as it was.
void Transform::SetPosition(Vec3 world) {
    const Transform* p = parent();
    if (p == nullptr) {
        SetLocalPosition(world);
    } else if (std::optional<Vec3> local = p->InverseTransformPoint(world)) {
        SetLocalPosition(*local);
    }
}

Vec3 Transform::eulerAngles() const {
    return worldRotation().ToEuler();
}

void Transform::SetEulerAngles(Vec3 degrees) {
    const Transform* p = parent();
    const Mat3 world = Mat3::FromEuler(degrees);
    // The transpose of a pure rotation is its inverse, so this takes the parent's turn out of the
    // wanted one.
    SetLocalEulerAngles(p == nullptr ? degrees
                                     : (p->worldRotation().Transposed() * world).ToEuler());
}

Vec3 Transform::lossyScale() const {
    Vec3 scale = localScale_;
    for (const Transform* p = parent(); p != nullptr; p = p->parent()) {
        scale = Scale(scale, p->localScale_);
    }
    return scale;
}

const Mat3& Transform::worldRotation() const {
    EnsureUpdated();
    return worldRotation_;
}

Affine3 Transform::LocalMatrix() const {
    EnsureUpdated();
    return Affine3::FromTRS(localPosition_, localEuler_, localScale_);
}

const Affine3& Transform::LocalToWorld() const {
    EnsureUpdated();
    return world_;
}

std::optional<Affine3> Transform::WorldToLocal() const {
    return LocalToWorld().Inverse();
}

std::optional<Vec3> Transform::InverseTransformPoint(Vec3 world) const {
    std::optional<Affine3> inverse = WorldToLocal();
    if (!inverse) {
        return std::nullopt;
    }
    return inverse->Point(world);
}

Transform* Transform::parent() const {
    const SceneObject* object = sceneObject();
    const SceneObject* up = object != nullptr ? object->parent() : nullptr;
    return up != nullptr ? up->transform() : nullptr;
}

bool Transform::SetParent(Transform* parent, bool keepWorldPlacement) {
    SceneObject* object = sceneObject();
    if (object == nullptr) {
        return false;
    }
    // Copied out before the move, since all three depend on the parent chain and would follow the
    // new parent afterwards.
    const Vec3 worldPosition = position();
    const Mat3 rotation = worldRotation();
    const Vec3 scale = lossyScale();
    if (!object->SetParent(parent != nullptr ? parent->sceneObject() : nullptr)) {
        return false;
    }
    if (keepWorldPlacement) {
        const Transform* p = this->parent();
        localScale_ = p != nullptr ? DivideScale(scale, p->lossyScale()) : scale;
        localEuler_ = p != nullptr ? (p->worldRotation().Transposed() * rotation).ToEuler()
                                   : rotation.ToEuler();
        // Needed in its own right: SetPosition stores nothing, and so marks nothing, when the new
        // parent's matrix has no inverse.
        MarkChanged();
        SetPosition(worldPosition);
    }
    return true;
}

Affine3 Transform::WorldMatrixOf(const SceneObject* object) {
    return object != nullptr && object->transform() != nullptr ? object->transform()->LocalToWorld()
                                                               : Affine3{};
}

Transform::Placement Transform::PlacementLayout() {
    // offsetof is only guaranteed to work on a standard-layout type, and stale_ is read in place
    // as a single byte.
    static_assert(std::is_standard_layout_v<Affine3>);
    static_assert(sizeof(bool) == 1);
    return {
        OffsetOf(&Transform::localPosition_), OffsetOf(&Transform::localEuler_),
        OffsetOf(&Transform::localScale_),
        OffsetOf(&Transform::world_) + static_cast<std::ptrdiff_t>(offsetof(Affine3, translation)),
        OffsetOf(&Transform::stale_)};
}

void Transform::MarkChanged() {
    // A stale transform's descendants are stale too (a placement is brought up to date
    // only after its parent), so the walk stops at the first stale one.
    if (stale_) {
        return;
    }
    stale_ = true;
    const SceneObject* object = sceneObject();
    if (object == nullptr) {
        return;
    }
    for (std::size_t i = 0, n = object->childCount(); i < n; ++i) {
        if (Transform* t = object->GetChild(i)->transform()) {
            t->MarkChanged();
        }
    }
}

void Transform::EnsureUpdated() const {
    if (!stale_) {
        return;
    }
    const Transform* p = parent();
    if (p != nullptr) {
        p->EnsureUpdated();
    }
    // stale_ is still set here, so a MarkChanged from an override returns at once. An override
    // must read the stored members, because localPosition() would re-enter this update without
    // end.
    const_cast<Transform*>(this)->UpdateLayout();
    // Compared as bytes, so that angles holding an unchanged NaN still count as unchanged.
    if (!hasLocalRotation_ ||
        std::memcmp(&localRotationOf_, &localEuler_, sizeof localEuler_) != 0) {
        localRotation_ = Mat3::FromEuler(localEuler_);
        localRotationOf_ = localEuler_;
        hasLocalRotation_ = true;
    }
    const Mat3& rotation = localRotation_;
    // The parent's world matrix times the local one (T * R * S), written into the cache
    // directly rather than through a whole temporary matrix.
    const Mat3 linear = rotation * Mat3::Diagonal(localScale_);
    if (p != nullptr) {
        world_.linear = p->world_.linear * linear;
        world_.translation = p->world_.linear * localPosition_ + p->world_.translation;
        // Multiplied up apart from the scaled matrix, so that its transpose stays a valid inverse
        // for SetEulerAngles and SetParent.
        worldRotation_ = p->worldRotation_ * rotation;
    } else {
        world_.linear = linear;
        world_.translation = localPosition_;
        worldRotation_ = rotation;
    }
    stale_ = false;
}

}  // namespace engine
