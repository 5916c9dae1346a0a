#pragma once

#include <memory>

#include "engine/math/Vector.h"
#include "engine/tween/Tween.h"

namespace engine {

class Component;
class LayoutRect;
class Transform;

// The tweens of the engine's components, each attached to the component it animates and
// playing at once (see Tween). Durations are seconds of game time.

// Placement: world or local position, local scale, world or local rotation (Euler degrees,
// turning the short way round on each axis unless the tween is relative).
std::shared_ptr<Tween> TweenMove(Transform& transform, Vec3 to, float duration);
std::shared_ptr<Tween> TweenLocalMove(Transform& transform, Vec3 to, float duration);
std::shared_ptr<Tween> TweenScale(Transform& transform, Vec3 to, float duration);
std::shared_ptr<Tween> TweenRotate(Transform& transform, Vec3 to, float duration);
std::shared_ptr<Tween> TweenLocalRotate(Transform& transform, Vec3 to, float duration);
// Layout rectangles: the anchored position and the size delta.
std::shared_ptr<Tween> TweenAnchorMove(LayoutRect& rect, Vec2 to, float duration);
std::shared_ptr<Tween> TweenSize(LayoutRect& rect, Vec2 to, float duration);

// Colour of a UI graphic or of any component with a serialized colour (see ColorField.h):
// all four channels, or the alpha alone. A fade of an interaction group moves the group's
// alpha. Null when the component has neither.
std::shared_ptr<Tween> TweenColor(Component& component, Color to, float duration);
std::shared_ptr<Tween> TweenFade(Component& component, float alpha, float duration);
// Whether TweenColor can colour the component.
bool HasTweenColor(const Component& component);

}  // namespace engine
