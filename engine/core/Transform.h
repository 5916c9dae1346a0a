#pragma once

#include <bit>
#include <cstddef>
#include <optional>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

// The placement every scene object has: a position, Euler rotation (degrees) and scale
// relative to its parent object's placement (the world for top-level objects). The
// world placement is derived and cached; changing a transform marks it and everything
// below it stale, and the next read recomputes only what is stale.
//
// Each scene object gets its Transform when it is created; it cannot be removed. Adding
// a layout rectangle (engine/ui/LayoutRect) to an object replaces its plain Transform by
// the rectangle, which keeps the local values: "the transform" and "the rectangle" of a
// UI object are one placement.
class Transform : public Component {
    CORVANE_COMPONENT("Transform")

  public:
    // Local values.
    Vec3 localPosition() const;
    // A layout rectangle turns the X and Y of a local position into its anchored position.
    virtual void SetLocalPosition(Vec3 position);
    Vec3 localEulerAngles() const { return localEuler_; }
    void SetLocalEulerAngles(Vec3 degrees);
    Vec3 localScale() const { return localScale_; }
    void SetLocalScale(Vec3 scale);

    // World values. Rotations compose as rotations (a non-uniform parent scale does not
    // skew them); the world scale is the product of the local scales along the chain.
    Vec3 position() const { return LocalToWorld().translation; }
    void SetPosition(Vec3 world);
    // Euler angles of the world rotation, each in [0, 360).
    Vec3 eulerAngles() const;
    void SetEulerAngles(Vec3 degrees);
    Vec3 lossyScale() const;
    const Mat3& worldRotation() const;

    // Local space -> parent space, and local space -> world.
    Affine3 LocalMatrix() const;
    const Affine3& LocalToWorld() const;
    // Nothing when the placement is scaled to nothing somewhere along the chain.
    std::optional<Affine3> WorldToLocal() const;
    Vec3 TransformPoint(Vec3 local) const { return LocalToWorld().Point(local); }
    Vec3 TransformDirection(Vec3 local) const { return LocalToWorld().Direction(local); }
    std::optional<Vec3> InverseTransformPoint(Vec3 world) const;

    // The parent object's transform; null at the top level.
    Transform* parent() const;
    // Moves the object under `parent` (null: the top level of its scene). With
    // `keepWorldPlacement` the local values change so that the world placement stays;
    // otherwise the local values stay and the world placement follows the new parent.
    bool SetParent(Transform* parent, bool keepWorldPlacement = true);

    // The world matrix of `object`'s placement; the identity for null.
    static Affine3 WorldMatrixOf(const SceneObject* object);

    // Where a transform keeps its placement, for code that reads it in place (compiled
    // script accessors): byte offsets into a Transform of its local values and of its
    // cached world position, which is current while the byte at `stale` is 0. A plain
    // Transform's local values are always current (a layout rectangle derives its own).
    struct Placement {
        std::ptrdiff_t localPosition, localEulerAngles, localScale, worldPosition, stale;
    };
    static Placement PlacementLayout();

    // Marks this placement and everything below it stale. Called by every setter;
    // subclasses call it when a value their local matrix depends on changes.
    void MarkChanged();

  protected:
    // The byte offset a pointer to a data member stands for (what the placement layouts
    // are made of).
    template <class M>
    static std::ptrdiff_t OffsetOf(M member) {
        static_assert(sizeof(member) == sizeof(std::ptrdiff_t));
        return std::bit_cast<std::ptrdiff_t>(member);
    }

    // Recomputes what the local matrix depends on beyond the stored local values (the
    // layout rectangle places itself in its parent's rectangle here). Called with the
    // parent already up to date.
    virtual void UpdateLayout() {}
    // Brings the cached world placement (and the layout) up to date, parents first.
    void EnsureUpdated() const;

    Vec3 localPosition_;
    Vec3 localEuler_;
    Vec3 localScale_{1, 1, 1};

  private:
    friend class SceneObject;

    mutable bool stale_ = true;
    mutable Affine3 world_;
    mutable Mat3 worldRotation_;
    // The local rotation matrix and the Euler angles (bit for bit) it was made from: an
    // update after a move or a scale change needs no trigonometry.
    mutable Mat3 localRotation_;
    mutable Vec3 localRotationOf_;
    mutable bool hasLocalRotation_ = false;
};

}  // namespace engine
