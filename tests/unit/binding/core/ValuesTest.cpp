/*
 * Runs Lua snippets against a small bound type to check how the engine's value types pass between
 * C++ and script and how their script-side operators behave. The fixture registers Mover in a new
 * Lua state for each test, and each test then hands one chunk to DoString, where Lua asserts do
 * the checking. The Mover functions make a script value become a C++ argument and a C++ result
 * become a script value, while the second test works on the script-side types alone.
 */
#include <gtest/gtest.h>

#include "binding/core/Registry.h"
#include "binding/core/Values.h"

namespace {

struct Mover {
    static engine::Vec3 Step(engine::Vec3 from, engine::Vec2 by) {
        // The 2D step leaves z alone, so (1, 2, 3) moved by (10, 20) must come back as (11, 22,
        // 3).
        return {from.x + by.x, from.y + by.y, from.z};
    }
    // Alpha is carried over unhalved. Color.New(1, 0.5, 0) gets alpha 1 by default, so the result
    // must have r 0.5 and a still 1.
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
        // Registration is finished here, before a test body runs its snippet, because the snippets
        // look up Mover as a global.
        reg.Finish();
    }
    binding::LuaState state;
};

// Values cross both ways with their type's metatable; plain tables are taken too.
TEST_F(ValuesTest, CrossWithTheirMetatables) {
    // The difference in the Magnitude line is (10, 20, 0), hence the square root of 500. As an
    // argument, a plain table must be complete: { x = 1 } lacks y and z and is refused, although
    // the operators in the next test read missing fields as 0.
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

// Making, comparing and combining values, in the interpreter and in compiled loops alike:
// defaults fill what is missing or false, plain tables take part with missing fields as 0,
// and misuse raises the errors it did.
TEST_F(ValuesTest, MakingAndCombiningValues) {
    // The 100 rounds make the case loop hot enough to be compiled, and a failure names its round.
    // show uses rawget so that it prints just the fields a value itself holds. In the Vector2 sum,
    // { x = 1 } + { y = 2, z = 9 } gives x = 1 + 0 and y = 0 + 2, and z is dropped. The gsub
    // strips the chunk name and line from error texts, so cases can move freely.
    state.DoString(R"lua(
        local function show(v)
          if type(v) ~= "table" then return tostring(v) end
          local parts = {}
          for _, k in ipairs({ "x", "y", "z", "r", "g", "b", "a", "width", "height" }) do
            if rawget(v, k) ~= nil then parts[#parts + 1] = k .. "=" .. tostring(v[k]) end
          end
          return getmetatable(v).__name .. "{" .. table.concat(parts, ",") .. "}"
        end
        local cases = {
          { function() return Vector3.New(false, nil, 4, 5) end, "Vector3{x=0,y=0,z=4}" },
          { function() return Color.New(1, 0.5) end, "Color{r=1,g=0.5,b=0,a=1}" },
          { function() return Color.New(1, 2, 3, false) end, "Color{r=1,g=2,b=3,a=1}" },
          { function() return Rect.New(1, 2, 3) end, "Rect{x=1,y=2,width=3,height=0}" },
          { function() return Vector3.New(1, 2, 3) == Vector3.New(1, 2, 3) end, "true" },
          { function() return Vector3.New(1, 2, 3) == Vector3.New(1, 2, 4) end, "false" },
          { function() return Vector3.New(1, 2, 3) - { x = 1 } end, "Vector3{x=0,y=2,z=3}" },
          { function() return setmetatable({ x = 1 }, Vector2) + { y = 2, z = 9 } end,
            "Vector2{x=1,y=2}" },
          { function() return -Vector2.New(1, 2) end, "Vector2{x=-1,y=-2}" },
          { function() return 2 * Vector3.New(1, 2, 3) end, "Vector3{x=2,y=4,z=6}" },
          { function() return Vector3.New(1, 2, 3) / 2 end, "Vector3{x=0.5,y=1,z=1.5}" },
          { function() return Vector3.Dot({ x = 1, y = 2, z = 3 }, Vector3.New(4, 5, 6)) end, "32" },
          { function() return Vector3.New(0, 0, 0):Normalize() end, "Vector3{x=0,y=0,z=0}" },
          { function() return Vector3.New(1, 2, 3) + 5 end,
            "error: attempt to index local 'b' (a number value)" },
          { function() return 5 - Vector2.New(1, 2) end,
            "error: attempt to index local 'a' (a number value)" },
          { function() return Vector3.New(1, 2, 3) + { x = "a" } end,
            "error: attempt to perform arithmetic on local 'y' (a string value)" },
          { function() return Vector3.New(1, 2, 3) * {} end,
            "error: attempt to perform arithmetic on local 's' (a table value)" },
        }
        for round = 1, 100 do
          for i, case in ipairs(cases) do
            local ok, v = pcall(case[1])
            local got = ok and show(v) or ("error: " .. tostring(v):gsub("^values:%d+: ", ""))
            assert(got == case[2], "case " .. i .. " in round " .. round .. ": " .. got)
          end
        end
    )lua");
}

}  // namespace
