#include "host/scene/VectorFunction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/Random.h"

namespace Corvane {

using engine::Vec2;
using engine::Vec3;

namespace {

constexpr float kTwoPi = 6.2831855f;

// Distance in the x-z plane.
float GroundDistance(Vec3 a, Vec3 b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The y component of (a - b) x (p - b): positive when a -> b -> p turns counter-clockwise
// in the x-z plane (x to the right, z up), negative when it turns clockwise, zero when the
// three are collinear.
float Turn(Vec3 a, Vec3 b, Vec3 p) {
    const Vec3 u = a - b;
    const Vec3 v = p - b;
    return u.z * v.x - u.x * v.z;
}

int Saturate(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<float>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace

float VectorFunction::Distance(Vec3 a, Vec3 b) {
    return (a - b).Length();
}

Vec3 VectorFunction::MoveTowards(Vec3 cur, Vec3 to, float dis) {
    const Vec3 delta = to - cur;
    const float length = delta.Length();
    if (length == 0 || length <= dis) {
        return to;
    }
    return cur + delta * (dis / length);
}

Vec2 VectorFunction::MoveTowards(Vec2 cur, Vec2 to, float dis) {
    const Vec2 delta = to - cur;
    const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y);
    if (length == 0 || length <= dis) {
        return to;
    }
    return cur + delta * (dis / length);
}

Vec2 VectorFunction::GetRandomVector2(float len) {
    const float angle = static_cast<float>(engine::Random::Range(0.0, kTwoPi));
    return {std::cos(angle) * len, std::sin(angle) * len};
}

int VectorFunction::GetRectDis(Vec2 size, Vec2 from, Vec2 to) {
    const Vec2 delta = to - from;
    const float distance = std::hypot(delta.x, delta.y);
    if (size.x == 0 && size.y == 0) {
        return Saturate(std::trunc(distance));
    }
    const Vec2 d{std::abs(delta.x), std::abs(delta.y)};
    if ((size.x >= d.x && size.y >= d.y) || distance == 0) {
        return 0;
    }
    if (std::isinf(distance)) {
        return INT_MAX;
    }
    const Vec2 n{d.x / distance, d.y / distance};
    // The ray from the centre leaves through a vertical side when that side is nearer
    // along it. A ray along an axis cannot leave through the sides parallel to it, whatever
    // the comparison says (that happens with a zero half-extent).
    bool vertical = n.y * size.x <= n.x * size.y;
    if (vertical && n.x == 0) {
        vertical = false;
    } else if (!vertical && n.y == 0) {
        vertical = true;
    }
    const float s = vertical ? size.x / n.x : size.y / n.y;
    const float inside = std::sqrt((n.x * s) * (n.x * s) + (n.y * s) * (n.y * s));
    return Saturate(std::ceil(distance - inside));
}

std::vector<Vec3> VectorFunction::ConvexHull(std::vector<Vec3>& points) {
    if (points.size() < 2) {
        throw std::out_of_range("ConvexHull needs at least two points, got " +
                                std::to_string(points.size()));
    }
    // Start point: smallest z, then smallest x (the first of equal ones).
    Vec3 start = points.front();
    for (const Vec3& p : points) {
        if (p.z < start.z || (p.z == start.z && p.x < start.x)) {
            start = p;
        }
    }
    // Around the start point by angle from the +x direction, through the key
    // cos(angle) = dx / distance, largest first; points on the start point come first and
    // keys that are not numbers last. Points on one ray from the start come nearest first:
    // the scan then pops the nearer ones as the farther arrive, on the last ray too.
    std::sort(points.begin(), points.end(), [&](const Vec3& a, const Vec3& b) {
        const float da = GroundDistance(a, start);
        const float db = GroundDistance(b, start);
        if (da == 0 || db == 0) {
            return da == 0 && db != 0;
        }
        const float ka = (a.x - start.x) / da;
        const float kb = (b.x - start.x) / db;
        if (std::isnan(ka)) {
            return false;
        }
        if (std::isnan(kb)) {
            return true;
        }
        return ka != kb ? ka > kb : da < db;
    });

    std::vector<Vec3> hull{points[0], points[1]};
    for (std::size_t i = 2; i < points.size(); ++i) {
        const Vec3& p = points[i];
        for (;;) {
            if (hull.size() < 2) {
                hull.push_back(p);
                break;
            }
            const Vec3 a = hull[hull.size() - 2];
            const Vec3 b = hull.back();
            const float c = Turn(a, b, p);
            if (c == 0) {
                // Collinear: the farther of b and p stays.
                if (GroundDistance(a, p) > GroundDistance(a, b)) {
                    hull.pop_back();
                    continue;
                }
                break;
            }
            if (c < 0) {
                hull.pop_back();  // b lies inside: a -> b -> p turns the wrong way
                continue;
            }
            hull.push_back(p);
            break;
        }
    }
    // The last point on the line back to the first lies on the closing edge.
    if (hull.size() >= 2 && Turn(hull[hull.size() - 2], hull.back(), points[0]) == 0) {
        hull.pop_back();
    }
    return hull;
}

}  // namespace Corvane
