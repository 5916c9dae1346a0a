#pragma once

#include <cmath>
#include <optional>

// The small math the engine's scene pieces need: vectors, colours, rectangles and affine
// transforms (a 3x3 linear part and a translation). Coordinates are left-handed: X right, Y up,
// Z forward. Euler angles are degrees, applied Z first, then X, then Y.
namespace engine {

struct Vec2 {
    float x = 0;
    float y = 0;

    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vec2 a, Vec2 b) = default;
};

// Componentwise product.
inline Vec2 Scale(Vec2 a, Vec2 b) {
    return {a.x * b.x, a.y * b.y};
}

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator*(float s, Vec3 a) { return a * s; }
    friend bool operator==(Vec3 a, Vec3 b) = default;

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // The unit vector in the same direction; the zero vector stays zero.
    Vec3 Normalized() const {
        const float len = Length();
        return len > 0 ? Vec3{x / len, y / len, z / len} : Vec3{};
    }
};

inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Componentwise product (scales).
inline Vec3 Scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

// An RGBA colour, components 0..1.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
    friend bool operator==(Color x, Color y) = default;
    // Component-wise product: a colour tinted by another.
    friend Color operator*(Color x, Color y) {
        return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
    }
};

// An axis-aligned rectangle: its minimum corner and its size.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool Contains(Vec2 p) const {
        return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height;
    }
    friend bool operator==(Rect a, Rect b) = default;
};

// A 3x3 matrix, row-major, acting on column vectors.
struct Mat3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    Vec3 operator*(Vec3 v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    friend Mat3 operator*(const Mat3& a, const Mat3& b) {
        Mat3 r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            }
        }
        return r;
    }

    static Mat3 Diagonal(Vec3 d) {
        Mat3 r;
        r.m[0][0] = d.x;
        r.m[1][1] = d.y;
        r.m[2][2] = d.z;
        return r;
    }
    // The rotation of Euler angles in degrees: about Z, then X, then Y.
    static Mat3 FromEuler(Vec3 degrees);
    // Euler angles in degrees (each in [0, 360)) of a rotation matrix, the inverse of
    // FromEuler; at X = +-90 degrees the Z angle is taken as 0.
    Vec3 ToEuler() const;
    Mat3 Transposed() const {
        Mat3 r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.m[i][j] = m[j][i];
            }
        }
        return r;
    }
    // Nothing when the matrix is singular (a zero scale).
    std::optional<Mat3> Inverse() const;
};

// v -> linear * v + translation.
struct Affine3 {
    Mat3 linear;
    Vec3 translation;

    Vec3 Point(Vec3 p) const { return linear * p + translation; }
    Vec3 Direction(Vec3 d) const { return linear * d; }
    // (a * b) applies b first.
    friend Affine3 operator*(const Affine3& a, const Affine3& b) {
        return {a.linear * b.linear, a.linear * b.translation + a.translation};
    }
    // Translation, then rotation, then scale applied to a point: T * R * S.
    static Affine3 FromTRS(Vec3 position, Vec3 eulerDegrees, Vec3 scale);
    std::optional<Affine3> Inverse() const;
};

}  // namespace engine
