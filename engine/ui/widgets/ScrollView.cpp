/*
 * Moves a content rectangle behind a view rectangle by dragging, wheel, glide or normalized
 * position. Everything is measured in the view's local space: ViewBounds and ContentBounds give
 * the two boxes, and Offset tells how far a proposed move must be corrected to leave no gap at an
 * edge. The input handlers and OnLateFrame work out a position and pass it to SetContentPosition,
 * which holds locked axes still and raises onValueChanged. A drag leaves its speed in velocity_,
 * which OnLateFrame uses up once the drag ends.
 */
#include "engine/ui/widgets/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiFields.h"

namespace engine {
namespace {

// How far a content dragged `overStretch` past an edge of a view `viewSize` long is
// drawn past it: close to the drag at first, never more than the view's size.
float RubberDelta(float overStretch, float viewSize) {
    if (viewSize <= 0) {
        return 0;
    }
    const float a = std::abs(overStretch);
    // A drag 100 past the edge of a view 200 long is drawn about 43 past it; the sign follows
    // `overStretch`.
    return (1 - 1 / (a * 0.55f / viewSize + 1)) * viewSize * (overStretch < 0 ? -1.0f : 1.0f);
}

// A critically damped spring from `current` towards `target` reaching it in about
// `smoothTime` seconds; `velocity` carries over between calls.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // Keeps the division below away from zero.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // The polynomial approximates exp(x), so this is the spring's decay over the step. From 0
    // towards 10 with a smoothTime of 0.1, a first step of 0.02 seconds moves to about 0.62 with
    // the velocity near 54.
    const float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = target + (change + temp) * decay;
    // True when `out` has passed the target in the direction of travel; stopping there keeps the
    // spring from swinging back.
    if ((target - current > 0) == (out > target)) {  // overshot
        out = target;
        velocity = 0;
    }
    return out;
}

}  // namespace

void detail::RegisterScrollView() {
    ComponentRegistry::Register<ScrollView>(
        {LinkField<ScrollView, LayoutRect>("content", &ScrollView::content, "layout rectangle"),
         LinkField<ScrollView, LayoutRect>("viewport", &ScrollView::viewport, "layout rectangle"),
         Field("horizontal", &ScrollView::horizontal), Field("vertical", &ScrollView::vertical),
         EnumField("movementType", &ScrollView::movementType,
                   {"Unrestricted", "Elastic", "Clamped"}),
         Field("elasticity", &ScrollView::elasticity), Field("inertia", &ScrollView::inertia),
         Field("decelerationRate", &ScrollView::decelerationRate),
         Field("scrollSensitivity", &ScrollView::scrollSensitivity),
         ListenerField("onValueChanged", &ScrollView::onValueChanged)});
}

void ScrollView::OnCreate() {
    RunLinks();
}

LayoutRect* ScrollView::viewRect() const {
    if (LayoutRect* v = viewport.Get()) {
        return v;
    }
    // Without a viewport the scroll view's own rectangle is the view; the result is null when its
    // transform is not a LayoutRect.
    return dynamic_cast<LayoutRect*>(transform());
}

ScrollView::Bounds ScrollView::ViewBounds() const {
    const LayoutRect* v = viewRect();
    if (v == nullptr) {
        return {};
    }
    const Rect r = v->rect();
    return {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
}

ScrollView::Bounds ScrollView::ContentBounds() const {
    const LayoutRect* c = content.Get();
    const LayoutRect* v = viewRect();
    if (c == nullptr || v == nullptr) {
        return {};
    }
    // Content corners are brought into the view's space so that they can be compared directly with
    // ViewBounds.
    const std::optional<Affine3> toView = v->WorldToLocal();
    if (!toView) {
        return {};
    }
    Bounds b{{1e30f, 1e30f}, {-1e30f, -1e30f}};
    for (const Vec3& corner : c->GetWorldCorners()) {
        const Vec3 p = toView->Point(corner);
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
    }
    // Content smaller than the view counts as the view's size, grown around its pivot,
    // so it rests where its pivot puts it.
    const Bounds view = ViewBounds();
    // For content 40 high in a view of 100 with pivot y at 1, the excess of 60 all goes below, so
    // the content's top edge stays where it is.
    const Vec2 excess = view.size() - b.size();
    const Vec2 pivot = c->pivot();
    if (excess.x > 0) {
        b.min.x -= excess.x * pivot.x;
        b.max.x += excess.x * (1 - pivot.x);
    }
    if (excess.y > 0) {
        b.min.y -= excess.y * pivot.y;
        b.max.y += excess.y * (1 - pivot.y);
    }
    return b;
}

// Returns the correction to add after moving the content by `delta`: with the view at 0 to 100,
// content at -50 to 150 and a delta of 70, the left edge would stand at 20, so the result is -20.
// ContentBounds is never smaller than the view beyond rounding, so filling one edge's gap does not
// open one at the other.
Vec2 ScrollView::Offset(Vec2 delta) const {
    Vec2 offset;
    if (movementType == MovementType::Unrestricted) {
        return offset;
    }
    const Bounds content = ContentBounds();
    const Bounds view = ViewBounds();
    if (horizontal) {
        const float min = content.min.x + delta.x, max = content.max.x + delta.x;
        if (min > view.min.x) {
            offset.x = view.min.x - min;
        } else if (max < view.max.x) {
            offset.x = view.max.x - max;
        }
    }
    if (vertical) {
        const float min = content.min.y + delta.y, max = content.max.y + delta.y;
        if (max < view.max.y) {
            offset.y = view.max.y - max;
        } else if (min > view.min.y) {
            offset.y = view.min.y - min;
        }
    }
    return offset;
}

// Both the axis locks and the change event live here, so a move that bypasses this method gets
// neither. The event is raised only when the position really changes.
void ScrollView::SetContentPosition(Vec2 position) {
    LayoutRect* c = content.Get();
    if (c == nullptr) {
        return;
    }
    const Vec2 old = c->anchoredPosition();
    if (!horizontal) {
        position.x = old.x;
    }
    if (!vertical) {
        position.y = old.y;
    }
    if (position != old) {
        c->SetAnchoredPosition(position);
        onValueChanged.Invoke(normalizedPosition());
    }
}

bool ScrollView::PointerToView(Vec2 screen, Vec2& local) const {
    const LayoutRect* v = viewRect();
    // `local` is written only on success, so OnBeginDrag can pass pointerStart_ straight in.
    const std::optional<Vec2> p = v != nullptr ? v->PlanePointToLocal(screen) : std::nullopt;
    if (!p) {
        return false;
    }
    local = *p;
    return true;
}

void ScrollView::OnPointerDown(PointerEventData&) {
    // Pressing catches content that is still gliding.
    velocity_ = {};
}

void ScrollView::OnBeginDrag(PointerEventData& e) {
    // Measured from where the pointer was pressed, so movement made before the drag began counts
    // too.
    if (content.Get() == nullptr || !PointerToView(e.pressPosition, pointerStart_)) {
        return;
    }
    contentStart_ = content->anchoredPosition();
    dragging_ = true;
    velocity_ = {};
}

void ScrollView::OnDrag(PointerEventData& e) {
    Vec2 local;
    if (!dragging_ || content.Get() == nullptr || !PointerToView(e.position, local)) {
        return;
    }
    // Worked out from the start of the drag instead of added up frame by frame, so corrections at
    // an edge do not build up and the content stays tied to the pointer.
    Vec2 position = contentStart_ + (local - pointerStart_);
    // Offset expects a move relative to where the content is now, not an absolute position.
    const Vec2 offset = Offset(position - content->anchoredPosition());
    position = position + offset;
    // The content has just been put back on the edge; this lets part of the stretch show again. In
    // a view of 100, an offset of -20 leaves the content about 9.9 past the edge.
    if (movementType == MovementType::Elastic) {
        const Vec2 view = ViewBounds().size();
        position.x -= offset.x != 0 ? RubberDelta(offset.x, view.x) : 0;
        position.y -= offset.y != 0 ? RubberDelta(offset.y, view.y) : 0;
    }
    SetContentPosition(position);
}

void ScrollView::OnEndDrag(PointerEventData&) {
    // velocity_ is kept, so that the content can glide on from here.
    dragging_ = false;
}

void ScrollView::OnScroll(PointerEventData& e) {
    if (content.Get() == nullptr) {
        return;
    }
    // Wheel up (positive steps) goes towards the content's start: the content moves
    // down; a scroll view that only moves sideways takes the wheel as sideways.
    Vec2 delta{e.scrollDelta.x, -e.scrollDelta.y};
    if (horizontal && !vertical && delta.x == 0) {
        delta.x = delta.y;
    }
    delta = delta * scrollSensitivity;
    Vec2 position = content->anchoredPosition() + delta;
    // The wheel stops at the edge in Elastic mode too; the rubber stretch belongs to drags.
    if (movementType != MovementType::Unrestricted) {
        position = position + Offset(position - content->anchoredPosition());
    }
    SetContentPosition(position);
}

void ScrollView::OnLateFrame() {
    LayoutRect* c = content.Get();
    if (c == nullptr) {
        return;
    }
    const float dt = static_cast<float>(Application::Instance().deltaTime());
    const Vec2 offset = Offset({});
    // A content at rest still enters here when it is out of place, for example after it or the
    // view was resized.
    if (!dragging_ && dt > 0 && (offset != Vec2{} || velocity_ != Vec2{})) {
        Vec2 position = c->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            float& p = axis == 0 ? position.x : position.y;
            float& v = axis == 0 ? velocity_.x : velocity_.y;
            float& spring = axis == 0 ? springVelocity_.x : springVelocity_.y;
            const float off = axis == 0 ? offset.x : offset.y;
            if (movementType == MovementType::Elastic && off != 0) {
                // The spring has its own velocity, carried from frame to frame. The glide speed is
                // zeroed so that it cannot push outwards again once the edge is reached.
                p = SmoothDamp(p, p + off, spring, elasticity, dt);
                v = 0;
            } else if (inertia) {
                spring = 0;
                // Raising the rate to `dt` makes the slowdown independent of the frame rate: a
                // rate of 0.25 leaves half the speed after half a second.
                v *= std::pow(decelerationRate, dt);
                // The decay alone approaches zero without reaching it, so a glide under 1 unit per
                // second is ended.
                if (std::abs(v) < 1) {
                    v = 0;
                }
                p += v * dt;
            } else {
                v = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            // The glide may have carried the content past an edge, so the new position is pulled
            // back before it is applied.
            position = position + Offset(position - c->anchoredPosition());
        }
        SetContentPosition(position);
    }
    if (dragging_ && inertia && dt > 0) {
        const Vec2 now = c->anchoredPosition();
        if (havePrevious_) {
            const Vec2 frameVelocity = (now - previousPosition_) * (1 / dt);
            // Blends the measured speed in gradually, so one uneven frame does not decide the
            // glide: a frame of 0.02 seconds counts for a fifth, one of 0.1 or longer replaces the
            // old speed.
            const float t = std::min(dt * 10, 1.0f);
            velocity_ = velocity_ + (frameVelocity - velocity_) * t;
        }
    }
    // Recorded on frames without a drag as well, so the first frame of a drag is compared with the
    // frame just before it.
    previousPosition_ = c->anchoredPosition();
    havePrevious_ = true;
}

Vec2 ScrollView::normalizedPosition() const {
    const Bounds content = ContentBounds();
    const Bounds view = ViewBounds();
    auto axis = [](float cMin, float cSize, float vMin, float vSize) {
        // With the view at 0 to 100 and content at -50 to 250, the room is 200 and the position
        // 0.25. Content with no room to move reports only 0 or 1.
        const float room = cSize - vSize;
        if (room <= 0) {
            return vMin > cMin ? 1.0f : 0.0f;
        }
        return (vMin - cMin) / room;
    };
    return {axis(content.min.x, content.size().x, view.min.x, view.size().x),
            axis(content.min.y, content.size().y, view.min.y, view.size().y)};
}

void ScrollView::SetNormalizedPosition(Vec2 value) {
    // Taken first because the local `content` below hides the member.
    LayoutRect* c = content.Get();
    if (c == nullptr) {
        return;
    }
    const Bounds content = ContentBounds();
    const Bounds view = ViewBounds();
    // Where the content's minimum must be for `value`, and how far that is from now.
    const Vec2 room = content.size() - view.size();
    // The inverse of normalizedPosition: 0.25 with a room of 200 puts the content's minimum 50
    // before the view's. An axis without room keeps its position.
    const Vec2 wantMin{view.min.x - value.x * room.x, view.min.y - value.y * room.y};
    Vec2 position = c->anchoredPosition();
    if (room.x > 0) {
        position.x += wantMin.x - content.min.x;
    }
    if (room.y > 0) {
        position.y += wantMin.y - content.min.y;
    }
    // Otherwise a running glide would carry the content away from the requested place.
    velocity_ = {};
    SetContentPosition(position);
}

void ScrollView::SetHorizontalNormalizedPosition(float value) {
    // The other axis is given its present value back, so it stays where it is.
    SetNormalizedPosition({value, normalizedPosition().y});
}

void ScrollView::SetVerticalNormalizedPosition(float value) {
    SetNormalizedPosition({normalizedPosition().x, value});
}

}  // namespace engine
