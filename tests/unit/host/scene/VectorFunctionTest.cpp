/*
 * Tests plane and space helpers: the distance outside a rectangle, stepping towards a target,
 * random vectors of a given length and the convex hull on the ground plane. The first three are
 * checked against tables or their defining property. The hull is checked on small hand-made sets,
 * against a slow but simple reference on integer grids, and by its geometric properties on
 * real-valued points. The hull function reorders the vector it is given, which shapes how the
 * tests pass and compare points.
 */
#include "host/scene/VectorFunction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/Random.h"

namespace {

using Corvane::VectorFunction;
using engine::Vec2;
using engine::Vec3;

// A point of the ground plane: x and z, y left at 0.
Vec3 P(float x, float z) {
    return {x, 0, z};
}

// The size holds half-extents around the from point: size (2, 1) reaches 2 to each side and 1 up
// and down. Towards (5, 0) the way leaves the rectangle at x = 2, so 3 remains. The results are
// whole numbers: a fraction is rounded up with a rectangle and cut off without one, and values too
// large for an int become INT_MAX.
TEST(VectorFunction, RectDistanceIsTheLengthOutsideTheRectangle) {
    struct Case {
        Vec2 size, from, to;
        int expected;
    };
    const Case cases[] = {
        {{2, 1}, {0, 0}, {5, 0}, 3},                // leaves through the vertical side
        {{2, 1}, {0, 0}, {1, 1}, 0},                // on the rectangle's edge
        {{2, 1}, {0, 0}, {0, -4}, 3},               // through a horizontal side, below
        {{2, 1}, {0, 0}, {4, 2}, 3},                // through a corner: 4.472 - 2.236, rounded up
        {{20, 20}, {0, 0}, {100, 0}, 80},           // a line's length before its end cuts
        {{0, 0}, {0, 0}, {2.9f, 0}, 2},             // no rectangle: the distance truncated
        {{0, 0}, {1, 1}, {1, 1}, 0},                // no rectangle, no distance
        {{2, 1}, {3, 3}, {3, 3}, 0},                // coincident points
        {{0, 5}, {0, 0}, {0, 8}, 3},                // a zero half-width: out through the top
        {{5, 0}, {0, 0}, {-9, 0}, 4},               // a zero half-height: out through the left
        {{2, 1}, {0, 0}, {3e38f, 0}, INT_MAX},      // saturates
        {{2, 1}, {0, 0}, {3e38f, 3e38f}, INT_MAX},  // a distance beyond float's range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VectorFunction::GetRectDis(c.size, c.from, c.to), c.expected)
            << "size (" << c.size.x << ", " << c.size.y << ") to (" << c.to.x << ", " << c.to.y
            << ")";
    }
}

TEST(VectorFunction, MoveTowardsStopsAtTheTarget) {
    struct Case {
        Vec3 cur, to;
        float dis;
        Vec3 expected;
    };
    // A step that covers the distance lands on the target, and a shorter one goes its share of the
    // way: 2.5 of the distance 5 from the origin to (3, 4, 0) is half, so (1.5, 2, 0). Coincident
    // points have no direction to step along, so the target itself is the answer.
    const Case cases[] = {
        {{0, 0, 0}, {3, 4, 0}, 10, {3, 4, 0}},       // within reach
        {{0, 0, 0}, {3, 4, 0}, 5, {3, 4, 0}},        // exactly in reach
        {{0, 0, 0}, {3, 4, 0}, 2.5f, {1.5f, 2, 0}},  // part of the way
        {{0, 0, 0}, {0, 0, 10}, -2, {0, 0, -2}},     // a negative step moves away
        {{1, 1, 1}, {1, 1, 1}, -2, {1, 1, 1}},       // coincident: the target, whatever the step
    };
    for (const Case& c : cases) {
        const Vec3 r = VectorFunction::MoveTowards(c.cur, c.to, c.dis);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f);
        const Vec2 r2 =
            VectorFunction::MoveTowards(Vec2{c.cur.x, c.cur.y}, Vec2{c.to.x, c.to.y}, c.dis);
        // When z differs, the distance in the plane is not the one in space, so the expected
        // values don't apply to the two-component overload.
        if (c.cur.z == c.to.z) {  // the same case in the plane
            EXPECT_NEAR(r2.x, c.expected.x, 1e-6f);
            EXPECT_NEAR(r2.y, c.expected.y, 1e-6f);
        }
    }
}

TEST(VectorFunction, RandomVectorsHaveTheLength) {
    // A fixed seed makes the run repeatable.
    engine::Random::Seed(7);
    for (float len : {0.f, 1.f, 12.5f, -3.f}) {
        for (int i = 0; i < 50; ++i) {
            const Vec2 v = VectorFunction::GetRandomVector2(len);
            // A negative length gives a vector of the same magnitude, hence the abs.
            EXPECT_NEAR(std::hypot(v.x, v.y), std::abs(len), 1e-5f);
        }
    }
    const Vec2 zero = VectorFunction::GetRandomVector2(0);
    EXPECT_EQ(std::abs(zero.x) + std::abs(zero.y), 0);
}

// x and z of each point, for comparing hulls.
std::vector<std::pair<float, float>> Ground(const std::vector<Vec3>& points) {
    std::vector<std::pair<float, float>> out;
    for (const Vec3& p : points) {
        out.emplace_back(p.x, p.z);
    }
    return out;
}

using G = std::vector<std::pair<float, float>>;

// The hull starts at the point with the lowest z, then the lowest x, and runs counter-clockwise in
// x and z. Points on an edge are dropped. In the case with two inside points, the turn (9, 1), (7,
// 2), (10, 10) goes right, so (7, 2) is dropped; then (10, 0), (9, 1), (10, 10) goes right as
// well, so (9, 1) follows. A check that stopped after one removal would keep (9, 1).
TEST(ConvexHull, SmallSetsFromTheirStartPoint) {
    struct Case {
        const char* what;
        std::vector<Vec3> points;
        G expected;
    };
    const std::vector<Case> cases = {
        {"two points: the closing test drops the second", {P(5, 5), P(1, 2)}, {{1, 2}}},
        {"a square from its lowest, then leftmost corner",
         {P(1, 1), P(0, 1), P(1, 0), P(0, 0)},
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {"a point on a hull edge is left out",
         {P(0, 0), P(10, 0), P(10, 10), P(10, 4), P(0, 10)},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"a collinear point beyond the last hull point replaces it",
         {P(0, 0), P(5, 0), P(0, 10), P(10, 0)},
         {{0, 0}, {10, 0}, {0, 10}}},
        {"points on the closing edge are left out",
         {P(0, 0), P(10, 0), P(0, 10), P(0, 3), P(0, 7)},
         {{0, 0}, {10, 0}, {0, 10}}},
        {"inside points popped two at a time",
         {P(0, 0), P(10, 0), P(9, 1), P(7, 2), P(10, 10), P(0, 10)},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"every point on one line: only the start", {P(2, 2), P(0, 0), P(1, 1), P(3, 3)}, {{0, 0}}},
        {"every point on the start point", {P(4, 4), P(4, 4), P(4, 4)}, {{4, 4}}},
        {"repeated corners come back once",
         {P(0, 0), P(10, 0), P(10, 10), P(0, 0), P(10, 10), P(10, 0), P(0, 10)},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"the start can lie above 1e9",
         {P(3, 2e9f), P(9, 2e9f), P(5, 3e9f)},
         {{3, 2e9f}, {9, 2e9f}, {5, 3e9f}}},
    };
    // Taken by value, because ConvexHull sorts the points in place and the table is const.
    for (Case c : cases) {
        EXPECT_EQ(Ground(VectorFunction::ConvexHull(c.points)), c.expected) << c.what;
    }
}

// Heights play no part in the order but must travel with their points. The start is (0, 2, 0),
// with the lowest z and then the lowest x, and (0, 1, 4) comes last at 90 degrees. (2, 5, 2) lies
// inside, on the line from the start to (4, 7, 4), and is left out.
TEST(ConvexHull, SortsItsInputAroundTheStartAndCarriesHeights) {
    std::vector<Vec3> points = {{4, 7, 4}, {0, 1, 4}, {0, 2, 0}, {4, 3, 0}, {2, 5, 2}};
    const std::vector<Vec3> hull = VectorFunction::ConvexHull(points);
    EXPECT_EQ(points.front(), (Vec3{0, 2, 0}));
    EXPECT_EQ(points.back(), (Vec3{0, 1, 4})) << "the last by angle";
    EXPECT_EQ(hull, (std::vector<Vec3>{{0, 2, 0}, {4, 3, 0}, {4, 7, 4}, {0, 1, 4}}));
}

// Even two points give just one hull point, but fewer than two are refused.
TEST(ConvexHull, NeedsTwoPoints) {
    std::vector<Vec3> none;
    std::vector<Vec3> one = {P(1, 1)};
    EXPECT_THROW(VectorFunction::ConvexHull(none), std::out_of_range);
    EXPECT_THROW(VectorFunction::ConvexHull(one), std::out_of_range);
}

// Positive when the way from o through a to b turns left, negative when it turns right, and 0 when
// the three are collinear. For (0, 0), (1, 0), (0, 1) it is 1. Doubles keep the products of small
// integer coordinates exact, which the comparison with 0 in BruteForceHull needs.
double Cross(std::pair<double, double> o, std::pair<double, double> a,
             std::pair<double, double> b) {
    return (a.first - o.first) * (b.second - o.second) -
           (a.second - o.second) * (b.first - o.first);
}

// Every directed edge i -> j with all points to its left or on it, walked from the start
// point; only the start point when the points are all collinear.
G BruteForceHull(const std::vector<Vec3>& points) {
    // Repeated points are removed first, so that two different entries always span an edge of
    // non-zero length.
    G unique = Ground(points);
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    auto start = *std::min_element(unique.begin(), unique.end(), [](auto a, auto b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    // Maps a corner to the one after it, counter-clockwise.
    std::map<std::pair<float, float>, std::pair<float, float>> next;
    // Stays true while every cross product is 0, that is, while the points all lie on one line or
    // there is just one of them.
    bool flat = true;
    for (auto i : unique) {
        for (auto j : unique) {
            if (i == j) {
                continue;
            }
            bool edge = true;
            for (auto k : unique) {
                const double c = Cross(i, j, k);
                if (c != 0) {
                    flat = false;
                }
                // Together, along and length2 tell whether a collinear point lies between i and j:
                // its projection must be from 0 to the squared length.
                const double along = (k.first - i.first) * (j.first - i.first) +
                                     (k.second - i.second) * (j.second - i.second);
                const double length2 = (j.first - i.first) * (j.first - i.first) +
                                       (j.second - i.second) * (j.second - i.second);
                // A collinear point outside the segment rules the edge out, so just the longest
                // edge along a side survives. With (0, 0), (5, 0) and (10, 0), the edge to (5, 0)
                // fails because (10, 0) projects to 50, beyond 25.
                if (c < 0 || (c == 0 && (along < 0 || along > length2))) {
                    edge = false;
                }
            }
            if (edge) {
                next[i] = j;
            }
        }
    }
    // Collinear points would give an edge out and back, whereas the tested function returns just
    // the start.
    if (flat) {
        return {start};
    }
    G hull{start};
    // The size limit ends the walk even if the edges did not lead back to the start, and at()
    // throws if a corner has no successor.
    for (auto p = next.at(start); p != start && hull.size() <= unique.size(); p = next.at(p)) {
        hull.push_back(p);
    }
    return hull;
}

// Integer coordinates on a small grid, so that every product is exact and collinear and
// repeated points are frequent; heights are random and must not matter.
TEST(ConvexHull, MatchesBruteForceOnGridPoints) {
    struct Case {
        unsigned seed;
        int count;
        int extent;
    };
    const Case cases[] = {{1, 3, 3},     {2, 4, 2},     {3, 6, 3},  {4, 8, 5},     {5, 12, 4},
                          {6, 20, 6},    {7, 30, 10},   {8, 50, 8}, {9, 80, 20},   {10, 120, 12},
                          {11, 200, 40}, {12, 500, 30}, {13, 5, 1}, {14, 40, 100}, {15, 9, 2}};
    for (const Case& c : cases) {
        // The standard fixes the engine's numbers but not those of the distributions, so the
        // points may differ between standard libraries. Expected hulls are therefore computed from
        // the drawn points, not stored.
        std::mt19937 rng(c.seed);
        std::uniform_int_distribution<int> coord(-c.extent, c.extent);
        std::uniform_real_distribution<float> height(-50, 50);
        std::vector<Vec3> points;
        for (int i = 0; i < c.count; ++i) {
            points.push_back(
                {static_cast<float>(coord(rng)), height(rng), static_cast<float>(coord(rng))});
        }
        const G expected = BruteForceHull(points);
        // Compared as sequences: the start point and the direction have to agree, not just the set
        // of corners.
        EXPECT_EQ(Ground(VectorFunction::ConvexHull(points)), expected) << "seed " << c.seed;
    }
}

// Real-valued points: the hull turns left at every corner, holds every point, and
// consists of input points.
TEST(ConvexHull, EnclosesRandomRealPoints) {
    for (unsigned seed : {21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u}) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> coord(0, 100);
        std::vector<Vec3> points;
        for (int i = 0; i < 300; ++i) {
            points.push_back({coord(rng), coord(rng), coord(rng)});
        }
        const G all = Ground(points);
        const G hull = Ground(VectorFunction::ConvexHull(points));
        // With at least three corners, the wrapped indices below name three different ones, and
        // the turn at a corner is meaningful.
        ASSERT_GE(hull.size(), 3u) << "seed " << seed;
        for (std::size_t i = 0; i < hull.size(); ++i) {
            const auto a = hull[i];
            const auto b = hull[(i + 1) % hull.size()];
            const auto c = hull[(i + 2) % hull.size()];
            // Strictly positive, so a corner lying on the line between its neighbours fails too.
            EXPECT_GT(Cross(a, b, c), 0) << "seed " << seed << " corner " << i;
            for (const auto& p : all) {
                // The small negative margin allows for float rounding, as points near an edge may
                // come out slightly on its right.
                EXPECT_GE(Cross(a, b, p), -1e-2) << "seed " << seed << " edge " << i;
            }
            // Compared exactly, because hull points are expected to be input points unchanged, not
            // computed ones.
            EXPECT_NE(std::find(all.begin(), all.end(), a), all.end());
        }
    }
}

}  // namespace
