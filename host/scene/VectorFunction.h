#pragma once

#include <vector>

#include "engine/math/Vector.h"

namespace Corvane {

// Vector operations for map and battle geometry, in single precision. None of them
// divides by zero: coincident points and zero lengths have the results stated below.
class VectorFunction {
  public:
    static float Distance(engine::Vec3 a, engine::Vec3 b);

    // `to` when it is at most `dis` away (or coincides with `cur`); otherwise `cur` moved by
    // `dis` towards it (a negative `dis` moves away).
    static engine::Vec3 MoveTowards(engine::Vec3 cur, engine::Vec3 to, float dis);
    static engine::Vec2 MoveTowards(engine::Vec2 cur, engine::Vec2 to, float dis);

    // A vector of length `len` at an angle drawn uniformly from [0, 2pi] (the engine's
    // random stream).
    static engine::Vec2 GetRandomVector2(float len);

    // The length of the segment from `from` to `to` that lies outside the axis-aligned
    // rectangle of half-extents `size` centred on `from`, rounded up; 0 when `to` is inside
    // or on the rectangle (and when it coincides with `from`). With a zero `size` it is the
    // whole distance, truncated. Results beyond the int range saturate; a non-number gives 0.
    static int GetRectDis(engine::Vec2 size, engine::Vec2 from, engine::Vec2 to);

    // The convex hull of `points` in the x-z plane (y is carried along but takes no part),
    // counter-clockwise from the start point: the point of smallest z, among those the one
    // of smallest x. `points` is sorted in place around the start point; points on a hull
    // edge are left out. Points that are all collinear (or all coincident) give only the
    // start point. Throws std::out_of_range for fewer than two points.
    static std::vector<engine::Vec3> ConvexHull(std::vector<engine::Vec3>& points);
};

}  // namespace Corvane
