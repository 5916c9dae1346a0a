/*
 * Builds tweens for engine components by wrapping their reads and writes in closures over the
 * four-float array that Tween works with. Each public function picks a getter and setter pair, or
 * a route to a colour, and passes it to Tween::Create with the end value and channel count. The
 * tween later reads its start through the getter and writes progress through the setter. The
 * closures use their Ref without a null check, so they rely on being called only while the target
 * is alive.
 */
#include "engine/tween/TweenTargets.h"

#include <functional>
#include <optional>

#include "engine/anim/ColorField.h"
#include "engine/core/Transform.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"

namespace engine {

namespace {

using Values = Tween::Values;

// The unused places are filler; the channel count given to Tween::Create says how many are real.
Values Of(Vec3 v) {
    return {v.x, v.y, v.z, 0};
}
Values Of(Vec2 v) {
    return {v.x, v.y, 0, 0};
}
Vec3 ToVec3(const Values& v) {
    return {v[0], v[1], v[2]};
}
Vec2 ToVec2(const Values& v) {
    return {v[0], v[1]};
}

// How a colour tween reads and writes its component's colour: a UI graphic directly (its
// setter marks it for redrawing), any other component through its serialized "color".
// Tweens call these only while the component is alive.
struct ColorAccess {
    std::function<Color()> get;
    std::function<void(Color)> set;
};

std::optional<ColorAccess> ColorAccessOf(Component& component) {
    // Tested before the serialized field, so a graphic goes through SetColor even if it also has a
    // "color" field.
    if (auto* graphic = dynamic_cast<Graphic*>(&component)) {
        // The closures capture the Ref by value, so each keeps its own copy after this function
        // returns.
        Ref<Graphic> ref(graphic);
        return ColorAccess{[ref] { return ref.Get()->color(); },
                           [ref](Color c) { ref.Get()->SetColor(c); }};
    }
    if (ColorFieldOf(component) == nullptr) {
        return std::nullopt;
    }
    Ref<Component> ref(&component);
    // If the colour can't be read, the tween gets a default Color, as the getter has no way to
    // report failure.
    return ColorAccess{[ref] { return ReadColor(*ref.Get()).value_or(Color{}); },
                       [ref](Color c) { WriteColor(*ref.Get(), c); }};
}

// A tween of a Vec3 of `transform`, through its getter and setter members.
template <class T>
std::shared_ptr<Tween> Vec3Tween(T& target, Vec3 (T::*get)() const, void (T::*set)(Vec3), Vec3 to,
                                 float duration, bool angular = false) {
    // The member pointers let one body serve all the transform tweens; callers differ only in the
    // pair they pass and in whether the values are angles.
    Ref<T> ref(&target);
    return Tween::Create(
        &target, 3, [ref, get] { return Of((ref.Get()->*get)()); },
        [ref, set](const Values& v) { (ref.Get()->*set)(ToVec3(v)); }, Of(to), duration, angular);
}

std::shared_ptr<Tween> Vec2Tween(LayoutRect& target, Vec2 (LayoutRect::*get)() const,
                                 void (LayoutRect::*set)(Vec2), Vec2 to, float duration) {
    // Two channels are animated, and ToVec2 drops the two filler places on the way back.
    Ref<LayoutRect> ref(&target);
    return Tween::Create(
        &target, 2, [ref, get] { return Of((ref.Get()->*get)()); },
        [ref, set](const Values& v) { (ref.Get()->*set)(ToVec2(v)); }, Of(to), duration);
}

}  // namespace

std::shared_ptr<Tween> TweenMove(Transform& transform, Vec3 to, float duration) {
    return Vec3Tween(transform, &Transform::position, &Transform::SetPosition, to, duration);
}

std::shared_ptr<Tween> TweenLocalMove(Transform& transform, Vec3 to, float duration) {
    return Vec3Tween(transform, &Transform::localPosition, &Transform::SetLocalPosition, to,
                     duration);
}

std::shared_ptr<Tween> TweenScale(Transform& transform, Vec3 to, float duration) {
    return Vec3Tween(transform, &Transform::localScale, &Transform::SetLocalScale, to, duration);
}

std::shared_ptr<Tween> TweenRotate(Transform& transform, Vec3 to, float duration) {
    // The final argument marks the values as angles: going from 350 to 10 degrees turns by 20
    // forwards, not by 340 back.
    return Vec3Tween(transform, &Transform::eulerAngles, &Transform::SetEulerAngles, to, duration,
                     true);
}

std::shared_ptr<Tween> TweenLocalRotate(Transform& transform, Vec3 to, float duration) {
    return Vec3Tween(transform, &Transform::localEulerAngles, &Transform::SetLocalEulerAngles, to,
                     duration, true);
}

std::shared_ptr<Tween> TweenAnchorMove(LayoutRect& rect, Vec2 to, float duration) {
    return Vec2Tween(rect, &LayoutRect::anchoredPosition, &LayoutRect::SetAnchoredPosition, to,
                     duration);
}

std::shared_ptr<Tween> TweenSize(LayoutRect& rect, Vec2 to, float duration) {
    return Vec2Tween(rect, &LayoutRect::sizeDelta, &LayoutRect::SetSizeDelta, to, duration);
}

std::shared_ptr<Tween> TweenColor(Component& component, Color to, float duration) {
    std::optional<ColorAccess> access = ColorAccessOf(component);
    if (!access) {
        // Null before anything is created, so a component without a colour leaves no tween in the
        // frame loop.
        return nullptr;
    }
    return Tween::Create(
        &component, 4,
        [access] {
            const Color c = access->get();
            return Values{c.r, c.g, c.b, c.a};
        },
        [access](const Values& v) {
            // All four channels are written together, so a fade running on the same component has
            // its alpha overwritten whenever this tween writes after it.
            access->set(Color{v[0], v[1], v[2], v[3]});
        },
        Values{to.r, to.g, to.b, to.a}, duration);
}

std::shared_ptr<Tween> TweenFade(Component& component, float alpha, float duration) {
    // Groups are handled first and apart from colours: their alpha is a plain field, read and
    // written directly.
    if (auto* group = dynamic_cast<InteractionGroup*>(&component)) {
        Ref<InteractionGroup> ref(group);
        return Tween::Create(
            group, 1,
            [ref] {
                return Values{ref.Get()->alpha, 0, 0, 0};
            },
            [ref](const Values& v) { ref.Get()->alpha = v[0]; }, Values{alpha, 0, 0, 0}, duration);
    }
    std::optional<ColorAccess> access = ColorAccessOf(component);
    if (!access) {
        return nullptr;
    }
    return Tween::Create(
        &component, 1,
        [access] {
            return Values{access->get().a, 0, 0, 0};
        },
        [access](const Values& v) {
            // The current colour is read again at each write and only its alpha replaced, so red,
            // green and blue changed by other code during the fade are kept. With 1, 0, 0, 1 and a
            // faded value of 0.5, the result is 1, 0, 0, 0.5.
            Color c = access->get();
            c.a = v[0];
            access->set(c);
        },
        Values{alpha, 0, 0, 0}, duration);
}

bool HasTweenColor(const Component& component) {
    // These must stay the same tests as in ColorAccessOf, or TweenComponent could choose a
    // component that TweenColor refuses. An interaction group doesn't count by itself, though
    // TweenFade accepts one.
    return dynamic_cast<const Graphic*>(&component) != nullptr ||
           ColorFieldOf(component) != nullptr;
}

}  // namespace engine
