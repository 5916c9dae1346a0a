/*
 * Converts between Euler angles and rotation matrices, and inverts matrices and affine transforms.
 * FromTRS builds its linear part with FromEuler, and Affine3::Inverse builds on Mat3::Inverse, so
 * a singular linear part makes both inverses come back empty. ToEuler reads its angles from fixed
 * entries of the product that FromEuler forms, so the multiplication order in one cannot change
 * without the other.
 */
#include "engine/math/Vector.h"

#include <algorithm>
#include <numbers>

namespace engine {

Mat3 Mat3::FromEuler(Vec3 degrees) {
    constexpr float kToRadians = std::numbers::pi_v<float> / 180.0f;
    const float cx = std::cos(degrees.x * kToRadians), sx = std::sin(degrees.x * kToRadians);
    const float cy = std::cos(degrees.y * kToRadians), sy = std::sin(degrees.y * kToRadians);
    const float cz = std::cos(degrees.z * kToRadians), sz = std::sin(degrees.z * kToRadians);
    // A new Mat3 is the identity, so only the four entries each rotation changes are written.
    Mat3 rx, ry, rz;
    rx.m[1][1] = cx;
    rx.m[1][2] = -sx;
    rx.m[2][1] = sx;
    rx.m[2][2] = cx;
    ry.m[0][0] = cy;
    ry.m[0][2] = sy;
    ry.m[2][0] = -sy;
    ry.m[2][2] = cy;
    rz.m[0][0] = cz;
    rz.m[0][1] = -sz;
    rz.m[1][0] = sz;
    rz.m[1][1] = cz;
    return ry * rx * rz;
}

Vec3 Mat3::ToEuler() const {
    constexpr float kToDegrees = 180.0f / std::numbers::pi_v<float>;
    auto wrap = [](float degrees) {
        float d = std::fmod(degrees, 360.0f);
        if (d < 0) {
            d += 360.0f;
        }
        // Rounding can land exactly on 360 or leave -0.
        return d >= 360.0f || d == 0 ? 0.0f : d;
    };
    // R = Ry * Rx * Rz: m[1][2] = -sin(x); m[0][2], m[2][2] carry y; m[1][0], m[1][1] carry z.
    const float sx = std::clamp(-m[1][2], -1.0f, 1.0f);
    // asin yields -90 to 90, so an X of 120 comes back as 60 with Y and Z each turned by 180,
    // which is the same rotation.
    const float x = std::asin(sx);
    float y = 0;
    float z = 0;
    if (std::fabs(sx) < 0.99999f) {
        y = std::atan2(m[0][2], m[2][2]);
        z = std::atan2(m[1][0], m[1][1]);
    } else {
        // Here cos(x) is almost 0 and only a combination of Y and Z can be recovered. With Z taken
        // as 0, Y absorbs it: angles (90, 50, 20) come back as (90, 30, 0).
        y = std::atan2(-m[2][0], m[0][0]);
    }
    return {wrap(x * kToDegrees), wrap(y * kToDegrees), wrap(z * kToDegrees)};
}

std::optional<Mat3> Mat3::Inverse() const {
    const auto& a = m;
    // These first-row cofactors serve twice: for the determinant and as the first column of the
    // inverse.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const float inv = 1.0f / det;
    Mat3 r;
    r.m[0][0] = c00 * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][0] = c01 * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][0] = c02 * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    return r;
}

Affine3 Affine3::FromTRS(Vec3 position, Vec3 eulerDegrees, Vec3 scale) {
    return {Mat3::FromEuler(eulerDegrees) * Mat3::Diagonal(scale), position};
}

std::optional<Affine3> Affine3::Inverse() const {
    std::optional<Mat3> inv = linear.Inverse();
    if (!inv) {
        return std::nullopt;
    }
    // Solving q = L * p + t for p gives L⁻¹ * q - L⁻¹ * t. With a scale of 2 and a translation of
    // 6, the inverse has scale 0.5 and translation -3.
    return Affine3{*inv, (*inv * translation) * -1.0f};
}

}  // namespace engine
