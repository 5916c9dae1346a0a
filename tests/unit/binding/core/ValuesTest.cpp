#include <gtest/gtest.h>

#include "binding/core/Registry.h"
#include "binding/core/Values.h"

namespace {

struct Mover {
    static engine::Vec3 Step(engine::Vec3 from, engine::Vec2 by) {
        return {from.x + by.x, from.y + by.y, from.z};
    }
    static engine::Color Dim(engine::Color c) { return {c.r / 2, c.g / 2, c.b / 2, c.a}; }
    static bool Inside(engine::Rect r, engine::Vec2 p) { return r.Contains(p); }
};

class ValuesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state.OpenLibs();
        binding::Registry reg(state);
        reg.BeginModule("");
        binding::ClassBuilder<Mover>(reg, "Mover")
            .Static("Step", &Mover::Step)
            .Static("Dim", &Mover::Dim)
            .Static("Inside", &Mover::Inside);
        reg.Finish();
    }
    binding::LuaState state;
};

// Values cross both ways with their type's metatable; plain tables are taken too.
TEST_F(ValuesTest, CrossWithTheirMetatables) {
    state.DoString(R"lua(
        local v = Mover.Step(Vector3.New(1, 2, 3), { x = 10, y = 20 })
        assert(getmetatable(v) == Vector3, "a Vector3 comes back")
        assert(v == Vector3.New(11, 22, 3), tostring(v))
        assert((v - Vector3.New(1, 2, 3)):Magnitude() == math.sqrt(10 * 10 + 20 * 20 + 0))
        assert(tostring(Vector2.New(1, 2)) == "Vector2(1.000, 2.000)")
        assert(Vector3.New(2, 0, 0):Normalize() == Vector3.New(1, 0, 0))
        assert((2 * Vector2.New(1, 3)) == Vector2.New(2, 6))
        local c = Mover.Dim(Color.New(1, 0.5, 0))
        assert(getmetatable(c) == Color and c.a == 1 and c.r == 0.5, tostring(c))
        assert(Mover.Inside(Rect.New(0, 0, 10, 5), Vector2.New(10, 5)), "border counts")
        assert(not Mover.Inside({ x = 0, y = 0, width = 1, height = 1 }, { x = 2, y = 0 }))
        local ok, e = pcall(Mover.Step, { x = 1 }, { x = 1, y = 1 })
        assert(e == "invalid arguments to method: Mover.Step", e)
    )lua");
}

}  // namespace
