#include "engine/ui/LayoutRect.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"

namespace engine {
namespace {

Vec2 Vec2FromJson(const nlohmann::json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
        throw std::invalid_argument("expected an array of two numbers");
    }
    return {v[0].get<float>(), v[1].get<float>()};
}

ComponentField Vec2Field(std::string name, Vec2 LayoutRect::*member) {
    return Field<LayoutRect>(
        std::move(name),
        [member](const LayoutRect& r) {
            return nlohmann::json::array({(r.*member).x, (r.*member).y});
        },
        [member](LayoutRect& r, const nlohmann::json& v) { r.*member = Vec2FromJson(v); });
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

CORVANE_REGISTER_COMPONENT(LayoutRect, Vec2Field("anchorMin", &LayoutRect::anchorMin),
                           Vec2Field("anchorMax", &LayoutRect::anchorMax),
                           Vec2Field("pivot", &LayoutRect::pivot),
                           Vec2Field("position", &LayoutRect::position),
                           Vec2Field("size", &LayoutRect::size),
                           Field("rotation", &LayoutRect::rotation),
                           Vec2Field("scale", &LayoutRect::scale));

Affine2 operator*(const Affine2& a, const Affine2& b) {
    Affine2 r;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            r.linear[i][j] = a.linear[i][0] * b.linear[0][j] + a.linear[i][1] * b.linear[1][j];
        }
    }
    r.translation = a.Point(b.translation);
    return r;
}

std::optional<Affine2> Affine2::Inverse() const {
    const float det = linear[0][0] * linear[1][1] - linear[0][1] * linear[1][0];
    if (det == 0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    Affine2 r;
    r.linear[0][0] = linear[1][1] / det;
    r.linear[0][1] = -linear[0][1] / det;
    r.linear[1][0] = -linear[1][0] / det;
    r.linear[1][1] = linear[0][0] / det;
    const Vec2 t = r.Point(translation);  // r's own translation is still zero here
    r.translation = {-t.x, -t.y};
    return r;
}

LayoutRect* LayoutRect::ParentRect() const {
    const SceneObject* object = sceneObject();
    for (const SceneObject* o = object != nullptr ? object->parent() : nullptr; o != nullptr;
         o = o->parent()) {
        if (auto* rect = o->GetComponent<LayoutRect>()) {
            return rect;
        }
    }
    return nullptr;
}

Vec2 LayoutRect::RectSize() const {
    const LayoutRect* parent = ParentRect();
    const Vec2 parentSize = parent != nullptr ? parent->RectSize() : Vec2{};
    return {parentSize.x * (anchorMax.x - anchorMin.x) + size.x,
            parentSize.y * (anchorMax.y - anchorMin.y) + size.y};
}

Vec2 LayoutRect::LocalMin() const {
    const Vec2 s = RectSize();
    return {-pivot.x * s.x, -pivot.y * s.y};
}

std::array<Vec2, 4> LayoutRect::GetLocalCorners() const {
    const Vec2 lo = LocalMin();
    const Vec2 hi = lo + RectSize();
    return {Vec2{lo.x, lo.y}, Vec2{lo.x, hi.y}, Vec2{hi.x, hi.y}, Vec2{hi.x, lo.y}};
}

std::array<Vec2, 4> LayoutRect::GetWorldCorners() const {
    const Affine2 world = WorldMatrix();
    std::array<Vec2, 4> corners = GetLocalCorners();
    for (Vec2& c : corners) {
        c = world.Point(c);
    }
    return corners;
}

Affine2 LayoutRect::LocalMatrix() const {
    // Where the pivot sits in the parent's local space (origin at the parent's pivot).
    Vec2 at = position;
    if (const LayoutRect* parent = ParentRect()) {
        const Vec2 lo = parent->LocalMin();
        const Vec2 s = parent->RectSize();
        at.x += lo.x + s.x * Lerp(anchorMin.x, anchorMax.x, pivot.x);
        at.y += lo.y + s.y * Lerp(anchorMin.y, anchorMax.y, pivot.y);
    }
    const float radians = rotation * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    Affine2 m;
    m.linear[0][0] = c * scale.x;
    m.linear[0][1] = -s * scale.y;
    m.linear[1][0] = s * scale.x;
    m.linear[1][1] = c * scale.y;
    m.translation = at;
    return m;
}

Affine2 LayoutRect::WorldMatrix() const {
    const LayoutRect* parent = ParentRect();
    return parent != nullptr ? parent->WorldMatrix() * LocalMatrix() : LocalMatrix();
}

std::optional<Vec2> LayoutRect::WorldToLocal(Vec2 point) const {
    std::optional<Affine2> inverse = WorldMatrix().Inverse();
    if (!inverse) {
        return std::nullopt;
    }
    return inverse->Point(point);
}

}  // namespace engine
