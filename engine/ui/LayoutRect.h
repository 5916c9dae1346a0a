#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "engine/core/Transform.h"
#include "engine/math/Vector.h"

namespace engine {

// The layout rectangle of a UI object: a Transform whose local X and Y come from its
// place in the parent object's rectangle. A parent without a rectangle counts as a
// zero-sized rectangle at its origin.
//
// The anchors are fractions of the parent rectangle; the rectangle's size is the
// anchors' span of the parent plus `sizeDelta` (so with equal anchors `sizeDelta` is the
// size). The pivot (a fraction of the rectangle) sits at the anchors' reference point
// plus `anchoredPosition`; rotation and scale (the Transform's) turn and scale around
// the pivot. Local space has its origin at the pivot.
//
// The edge offsets are another view of the same values: `offsetMin` is the bottom-left
// corner relative to the bottom-left anchor, `offsetMax` the top-right corner relative
// to the top-right anchor.
class LayoutRect : public Transform {
    CORVANE_COMPONENT("LayoutRect")

  public:
    enum class Axis { Horizontal, Vertical };
    enum class Edge { Left, Right, Bottom, Top };

    Vec2 anchorMin() const { return anchorMin_; }
    void SetAnchorMin(Vec2 v);
    Vec2 anchorMax() const { return anchorMax_; }
    void SetAnchorMax(Vec2 v);
    Vec2 pivot() const { return pivot_; }
    void SetPivot(Vec2 v);
    Vec2 anchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(Vec2 v);
    Vec2 sizeDelta() const { return sizeDelta_; }
    void SetSizeDelta(Vec2 v);
    Vec2 offsetMin() const;
    // Moves the bottom-left corner; the top-right corner stays.
    void SetOffsetMin(Vec2 v);
    Vec2 offsetMax() const;
    // Moves the top-right corner; the bottom-left corner stays.
    void SetOffsetMax(Vec2 v);

    // Explicit sizes: the rectangle's width or height becomes `size` with the current
    // anchors (the size delta absorbs the parent's share).
    void SetSizeAlong(Axis axis, float size);
    void SetSize(Vec2 size);
    // Anchors the rectangle to one edge of its parent, `inset` from it, `size` across.
    void SetInsetAndSize(Edge edge, float inset, float size);

    void SetLocalPosition(Vec3 position) override;

    // Where a rectangle keeps its own values, for code that reads them in place (compiled
    // script accessors): byte offsets into a LayoutRect. They are always current.
    struct RectPlacement {
        std::ptrdiff_t anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    };
    static RectPlacement RectLayout();

    // The parent object's rectangle, or null.
    LayoutRect* parentRect() const;
    // The rectangle's width and height.
    Vec2 rectSize() const;
    // The rectangle in local space: its bottom-left corner (relative to the pivot) and
    // its size.
    Rect rect() const;
    // Corners in local space and in world space: bottom-left, top-left, top-right,
    // bottom-right.
    std::array<Vec3, 4> GetLocalCorners() const;
    std::array<Vec3, 4> GetWorldCorners() const;

    // The point of the rectangle's plane seen at `point` of the world's XY plane looking
    // along +Z (a screen point of a screen canvas), in local coordinates. Nothing when
    // the rectangle is seen edge-on or scaled to nothing.
    std::optional<Vec2> PlanePointToLocal(Vec2 point) const;
    // The rectangle, border included, holds that point.
    bool ContainsPlanePoint(Vec2 point) const;

  protected:
    void UpdateLayout() override;

  private:
    Vec2 anchorMin_{0.5f, 0.5f};
    Vec2 anchorMax_{0.5f, 0.5f};
    Vec2 pivot_{0.5f, 0.5f};
    Vec2 anchoredPosition_;
    Vec2 sizeDelta_{100, 100};
    // Derived by UpdateLayout.
    Vec2 size_;
    Vec2 anchorPoint_;  // the anchors' reference point in the parent's local space
};

}  // namespace engine
