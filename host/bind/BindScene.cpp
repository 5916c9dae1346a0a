// Script registration of the scene helpers: Corvane.VectorFunction. Binding a state also
// declares the helpers' component types, so the scenes a script loads can hold them.
#include <memory>
#include <vector>

#include "binding/core/Values.h"
#include "host/bind/Surface.h"
#include "host/scene/SceneComponents.h"
#include "host/scene/VectorFunction.h"

namespace {

// A 3D vector that must carry its z: lets MoveTowards tell a Vector3 from a Vector2
// (both are taken wherever a Vector3 is, a missing z reading as 0).
struct Point3 {
    engine::Vec3 v;
};

}  // namespace

template <>
struct binding::Stack<Point3> {
    static bool Check(lua_State* L, int i) { return values::HasNumbers(L, i, {"x", "y", "z"}); }
    static Point3 Get(lua_State* L, int i) { return {Stack<engine::Vec3>::Get(L, i)}; }
};

namespace Corvane {
namespace {

using binding::Stack;
using engine::Vec3;

// ConvexHull(points): `points` is an array of vectors, sorted in place around the start
// point; the hull comes back as a new array.
int ConvexHull(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_istable(L, 1)) {
        return binding::kNoMatch;
    }
    const int count = static_cast<int>(lua_objlen(L, 1));
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 1, i);
        if (!Stack<Vec3>::Check(L, -1)) {
            lua_pop(L, 1);
            return binding::kNoMatch;
        }
        points.push_back(Stack<Vec3>::Get(L, -1));
        lua_pop(L, 1);
    }
    return Guarded(L, [&] {
        std::vector<Vec3> hull = VectorFunction::ConvexHull(points);
        for (int i = 1; i <= count; ++i) {
            Stack<Vec3>::Push(L, points[static_cast<std::size_t>(i - 1)]);
            lua_rawseti(L, 1, i);
        }
        lua_createtable(L, static_cast<int>(hull.size()), 0);
        for (std::size_t i = 0; i < hull.size(); ++i) {
            Stack<Vec3>::Push(L, hull[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        return 1;
    });
}

}  // namespace

void BindVectorFunction(binding::Registry& reg) {
    RegisterSceneComponents();
    using engine::Vec2;
    binding::ClassBuilder<VectorFunction>(reg, "VectorFunction")
        .Constructor(+[] { return std::make_shared<VectorFunction>(); })
        .Static("Distance", &VectorFunction::Distance)
        .Static(
            "MoveTowards",
            +[](Point3 cur, Point3 to, float dis) {
                return VectorFunction::MoveTowards(cur.v, to.v, dis);
            },
            +[](Vec2 cur, Vec2 to, float dis) { return VectorFunction::MoveTowards(cur, to, dis); })
        .Static("GetRandomVector2", &VectorFunction::GetRandomVector2)
        .Static("GetRectDis", &VectorFunction::GetRectDis)
        .Static("ConvexHull", &ConvexHull);
}

}  // namespace Corvane
