// Script registration of the scene helpers: DrawLines and Corvane.VectorFunction. Binding a state
// also declares the helpers' component types, so the scenes a script loads can hold them.
#include <memory>
#include <vector>

#include "binding/core/Values.h"
#include "engine/ui/LayoutRect.h"
#include "host/bind/Surface.h"
#include "host/scene/DrawLines.h"
#include "host/scene/SceneComponents.h"
#include "host/scene/VectorFunction.h"

namespace {

// A 3D vector that must carry its z: lets MoveTowards tell a Vector3 from a Vector2
// (both are taken wherever a Vector3 is, a missing z reading as 0).
struct Point3 {
    engine::Vec3 v;
};

}  // namespace

// An object template a script holds (as LoadGoFromBundle and the asset callbacks give
// them), kept shared by whoever takes it; nil for none.
struct TemplateArg {
    std::shared_ptr<engine::ObjectTemplate> objectTemplate;
};

template <>
struct binding::Stack<TemplateArg> {
    static bool Check(lua_State* L, int i) { return lua_isnil(L, i) || Template(L, i) != nullptr; }
    static TemplateArg Get(lua_State* L, int i) { return {Template(L, i)}; }
    static std::shared_ptr<engine::ObjectTemplate> Template(lua_State* L, int i) {
        const Box* box = ToBox(L, i);
        if (box == nullptr || box->keep == nullptr || box->watch == nullptr) {
            return nullptr;
        }
        engine::Object* object =
            static_cast<const engine::detail::ObjectControl*>(box->watch.get())->target;
        auto* t = dynamic_cast<engine::ObjectTemplate*>(object);
        return t != nullptr ? std::shared_ptr<engine::ObjectTemplate>(box->keep, t) : nullptr;
    }
};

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

void BindDrawLines(binding::Registry& reg) {
    using engine::Vec2;
    using engine::Vec3;
    binding::ClassBuilder<DrawLines, engine::Component>(reg, "DrawLines")
        .Method(
            "DrawLine", +[](DrawLines& d, Vec3 a, Vec3 b) { return d.DrawLine(a, b); })
        .Method(
            "RemoveAll", +[](DrawLines& d) { d.RemoveAll(); })
        .Method(
            "RemoveLine", +[](DrawLines& d, int index) { d.RemoveLine(index); })
        .Method(
            "GetLineRect", +[](DrawLines& d, int index) { return d.GetLineRect(index); })
        .Method(
            "SetLinePercent",
            +[](DrawLines& d, int index, float percent) { d.SetLinePercent(index, percent); })
        .Property(
            "tex", +[](DrawLines& d) { return d.tex; },
            +[](DrawLines& d, TemplateArg t) { d.tex = t.objectTemplate; })
        .Property(
            "width", +[](DrawLines& d) { return d.width; },
            +[](DrawLines& d, float v) { d.width = v; })
        .Property(
            "sub_len", +[](DrawLines& d) { return d.sub_len; },
            +[](DrawLines& d, float v) { d.sub_len = v; })
        .Property(
            "rect_size", +[](DrawLines& d) { return d.rect_size; },
            +[](DrawLines& d, Vec2 v) { d.rect_size = v; });
}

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
