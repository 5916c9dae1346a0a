#pragma once

#include <array>
#include <optional>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

// v -> linear * v + translation in the plane; linear is row-major.
struct Affine2 {
    float linear[2][2] = {{1, 0}, {0, 1}};
    Vec2 translation;

    Vec2 Point(Vec2 p) const {
        return {linear[0][0] * p.x + linear[0][1] * p.y + translation.x,
                linear[1][0] * p.x + linear[1][1] * p.y + translation.y};
    }
    // (a * b) applies b first.
    friend Affine2 operator*(const Affine2& a, const Affine2& b);
    // Nothing when the map is singular (a zero scale).
    std::optional<Affine2> Inverse() const;
};

// The layout rectangle of a UI object. Its parent rectangle is that of the nearest
// ancestor scene object with a LayoutRect; a rectangle without one is laid out against
// a zero-sized parent at the world origin.
//
// The anchors are fractions of the parent rectangle; the rectangle's size is the
// anchors' span of the parent plus `size` (so with equal anchors `size` is the size).
// The pivot (a fraction of the rectangle) sits at the anchors' reference point plus
// `position`, and the rectangle turns by `rotation` degrees about Z (counter-clockwise)
// and scales by `scale` around its pivot. Local space has its origin at the pivot.
class LayoutRect : public Component {
    CORVANE_COMPONENT("LayoutRect")

  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 position;  // of the pivot, from the anchors' reference point
    Vec2 size{100, 100};
    float rotation = 0;  // degrees about Z
    Vec2 scale{1, 1};

    // The nearest ancestor's rectangle, or null.
    LayoutRect* ParentRect() const;
    // The rectangle's width and height.
    Vec2 RectSize() const;
    // The rectangle in local space: its bottom-left corner (relative to the pivot) and
    // its size.
    Vec2 LocalMin() const;
    // Corners in local space and in world space: bottom-left, top-left, top-right,
    // bottom-right.
    std::array<Vec2, 4> GetLocalCorners() const;
    std::array<Vec2, 4> GetWorldCorners() const;

    // Local space -> parent rectangle's local space, and -> world.
    Affine2 LocalMatrix() const;
    Affine2 WorldMatrix() const;
    Vec2 LocalToWorld(Vec2 point) const { return WorldMatrix().Point(point); }
    // Nothing when some rectangle on the way is scaled to nothing.
    std::optional<Vec2> WorldToLocal(Vec2 point) const;
};

}  // namespace engine
