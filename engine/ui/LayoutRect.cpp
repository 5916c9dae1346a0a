/*
 * Computes a UI rectangle's size and local position from its parent's rectangle, and answers
 * geometric questions about the result. The setters change the stored anchors, pivot, position and
 * size delta and then call MarkChanged. UpdateLayout derives size_, anchorPoint_ and the local X
 * and Y from them, so code that needs derived values calls EnsureUpdated first. Hit testing
 * carries a point from the world's XY plane back into local space, where the rectangle is
 * axis-aligned.
 */
#include "engine/ui/LayoutRect.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/VectorFields.h"

namespace engine {
namespace {

Vec2 Vec2FromJson(const nlohmann::json& v) {
    // The shape is checked before reading, so a wrong length or a non-number throws and the setter
    // is not called.
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
        throw std::invalid_argument("expected an array of two numbers");
    }
    return {v[0].get<float>(), v[1].get<float>()};
}

ComponentField Vec2Field(std::string name, Vec2 (LayoutRect::*get)() const,
                         void (LayoutRect::*set)(Vec2)) {
    return Field<LayoutRect>(
        std::move(name),
        [get](const LayoutRect& r) {
            return nlohmann::json::array({(r.*get)().x, (r.*get)().y});
        },
        [set](LayoutRect& r, const nlohmann::json& v) { (r.*set)(Vec2FromJson(v)); });
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

// The "position" and "size" fields hold anchoredPosition and sizeDelta, so with anchors that are
// apart "size" is not the resulting width and height.
CORVANE_REGISTER_COMPONENT(
    LayoutRect, Vec2Field("anchorMin", &LayoutRect::anchorMin, &LayoutRect::SetAnchorMin),
    Vec2Field("anchorMax", &LayoutRect::anchorMax, &LayoutRect::SetAnchorMax),
    Vec2Field("pivot", &LayoutRect::pivot, &LayoutRect::SetPivot),
    Vec2Field("position", &LayoutRect::anchoredPosition, &LayoutRect::SetAnchoredPosition),
    Vec2Field("size", &LayoutRect::sizeDelta, &LayoutRect::SetSizeDelta),
    Field<LayoutRect>(
        "rotation", [](const LayoutRect& r) { return Vec3ToJson(r.localEulerAngles()); },
        [](LayoutRect& r, const nlohmann::json& v) { r.SetLocalEulerAngles(Vec3FromJson(v)); }),
    Field<LayoutRect>(
        "scale", [](const LayoutRect& r) { return Vec3ToJson(r.localScale()); },
        [](LayoutRect& r, const nlohmann::json& v) { r.SetLocalScale(Vec3FromJson(v)); }));

void LayoutRect::SetAnchorMin(Vec2 v) {
    anchorMin_ = v;
    MarkChanged();
}

void LayoutRect::SetAnchorMax(Vec2 v) {
    anchorMax_ = v;
    MarkChanged();
}

void LayoutRect::SetPivot(Vec2 v) {
    pivot_ = v;
    MarkChanged();
}

LayoutRect::RectPlacement LayoutRect::RectLayout() {
    return {OffsetOf(&LayoutRect::anchorMin_), OffsetOf(&LayoutRect::anchorMax_),
            OffsetOf(&LayoutRect::pivot_), OffsetOf(&LayoutRect::anchoredPosition_),
            OffsetOf(&LayoutRect::sizeDelta_)};
}

void LayoutRect::SetAnchoredPosition(Vec2 v) {
    anchoredPosition_ = v;
    MarkChanged();
}

void LayoutRect::SetSizeDelta(Vec2 v) {
    sizeDelta_ = v;
    MarkChanged();
}

Vec2 LayoutRect::offsetMin() const {
    // With position 10, size delta 100 and pivot 0.5, the offsets along that axis are 10 - 50 =
    // -40 and 10 + 50 = 60.
    return anchoredPosition_ - Scale(sizeDelta_, pivot_);
}

Vec2 LayoutRect::offsetMax() const {
    return anchoredPosition_ + Scale(sizeDelta_, Vec2{1, 1} - pivot_);
}

void LayoutRect::SetOffsetMin(Vec2 v) {
    // Taken before the fields change, because it is computed from both of them. Moving the minimum
    // from -40 to 0 with the maximum at 60 and pivot 0.5 gives size delta 60 and position 30, and
    // the maximum is still 30 + 30 = 60.
    const Vec2 max = offsetMax();
    sizeDelta_ = max - v;
    anchoredPosition_ = v + Scale(sizeDelta_, pivot_);
    MarkChanged();
}

void LayoutRect::SetOffsetMax(Vec2 v) {
    const Vec2 min = offsetMin();
    sizeDelta_ = v - min;
    anchoredPosition_ = min + Scale(sizeDelta_, pivot_);
    MarkChanged();
}

void LayoutRect::SetSizeAlong(Axis axis, float size) {
    const LayoutRect* p = parentRect();
    const Vec2 parentSize = p != nullptr ? p->rectSize() : Vec2{};
    if (axis == Axis::Horizontal) {
        // In a parent 800 wide with anchors 0 and 1, a size of 300 needs a delta of 300 - 800 =
        // -500. The anchors stay as they are, so a later change of the parent's width still
        // changes this one.
        sizeDelta_.x = size - parentSize.x * (anchorMax_.x - anchorMin_.x);
    } else {
        sizeDelta_.y = size - parentSize.y * (anchorMax_.y - anchorMin_.y);
    }
    MarkChanged();
}

void LayoutRect::SetSize(Vec2 size) {
    SetSizeAlong(Axis::Horizontal, size.x);
    SetSizeAlong(Axis::Vertical, size.y);
}

void LayoutRect::SetInsetAndSize(Edge edge, float inset, float size) {
    const bool horizontal = edge == Edge::Left || edge == Edge::Right;
    const bool far = edge == Edge::Right || edge == Edge::Top;
    const float anchor = far ? 1.0f : 0.0f;
    float& min = horizontal ? anchorMin_.x : anchorMin_.y;
    float& max = horizontal ? anchorMax_.x : anchorMax_.y;
    float& delta = horizontal ? sizeDelta_.x : sizeDelta_.y;
    float& at = horizontal ? anchoredPosition_.x : anchoredPosition_.y;
    const float pivot = horizontal ? pivot_.x : pivot_.y;
    // With both anchors on the same edge the parent contributes no span, so the delta is the size
    // itself.
    min = max = anchor;
    delta = size;
    // The position places the pivot, not the edge. For the right edge, inset 10, size 100 and
    // pivot 0.5 give -10 - 50 = -60, which puts the rectangle's right side at -10 from the
    // parent's.
    at = far ? -inset - size * (1 - pivot) : inset + size * pivot;
    MarkChanged();
}

void LayoutRect::SetLocalPosition(Vec3 position) {
    // anchorPoint_ is derived, so it has to be current before it is subtracted. X and Y are stored
    // as an anchored position because UpdateLayout would overwrite them; Z is not part of the
    // layout and is kept directly.
    EnsureUpdated();
    anchoredPosition_ = Vec2{position.x, position.y} - anchorPoint_;
    localPosition_.z = position.z;
    MarkChanged();
}

LayoutRect* LayoutRect::parentRect() const {
    return dynamic_cast<LayoutRect*>(parent());
}

Vec2 LayoutRect::rectSize() const {
    EnsureUpdated();
    return size_;
}

Rect LayoutRect::rect() const {
    EnsureUpdated();
    return {-pivot_.x * size_.x, -pivot_.y * size_.y, size_.x, size_.y};
}

std::array<Vec3, 4> LayoutRect::GetLocalCorners() const {
    const Rect r = rect();
    return {Vec3{r.x, r.y, 0}, Vec3{r.x, r.y + r.height, 0}, Vec3{r.x + r.width, r.y + r.height, 0},
            Vec3{r.x + r.width, r.y, 0}};
}

std::array<Vec3, 4> LayoutRect::GetWorldCorners() const {
    const Affine3& world = LocalToWorld();
    std::array<Vec3, 4> corners = GetLocalCorners();
    for (Vec3& c : corners) {
        c = world.Point(c);
    }
    return corners;
}

std::optional<Vec2> LayoutRect::PlanePointToLocal(Vec2 point) const {
    const std::optional<Affine3> toLocal = WorldToLocal();
    if (!toLocal) {
        return std::nullopt;
    }
    // The line through the point along world Z is moved into local space, where the rectangle's
    // plane is z = 0. This also handles rectangles tilted out of the XY plane.
    const Vec3 origin = toLocal->Point({point.x, point.y, 0});
    const Vec3 direction = toLocal->Direction({0, 0, 1});
    // A line parallel to the plane misses it, unless it lies within it; then the point at world z
    // 0 is used.
    if (direction.z == 0) {
        return origin.z == 0 ? std::optional<Vec2>(Vec2{origin.x, origin.y}) : std::nullopt;
    }
    // Solves origin.z + t * direction.z = 0 for the crossing.
    const float t = -origin.z / direction.z;
    return Vec2{origin.x + direction.x * t, origin.y + direction.y * t};
}

bool LayoutRect::ContainsPlanePoint(Vec2 point) const {
    const std::optional<Vec2> local = PlanePointToLocal(point);
    return local.has_value() && rect().Contains(*local);
}

// Worked along X: a parent 200 wide with pivot 0.5 starts at -100. Anchors 0 and 1 with delta -20
// give a size of 180, and pivot 0.5 puts the reference point at -100 + 200 * 0.5 = 0.
void LayoutRect::UpdateLayout() {
    const LayoutRect* p = parentRect();
    // The parent is up to date here, so its derived values can be read directly.
    const Vec2 parentSize = p != nullptr ? p->size_ : Vec2{};
    const Vec2 parentMin =
        p != nullptr ? Vec2{-p->pivot_.x * p->size_.x, -p->pivot_.y * p->size_.y} : Vec2{};
    size_ = {parentSize.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
             parentSize.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
    anchorPoint_ = {parentMin.x + parentSize.x * Lerp(anchorMin_.x, anchorMax_.x, pivot_.x),
                    parentMin.y + parentSize.y * Lerp(anchorMin_.y, anchorMax_.y, pivot_.y)};
    localPosition_.x = anchorPoint_.x + anchoredPosition_.x;
    localPosition_.y = anchorPoint_.y + anchoredPosition_.y;
}

}  // namespace engine
