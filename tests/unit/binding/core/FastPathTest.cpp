/*
 * Runs one Lua script over two registrations of equivalent component types and requires identical
 * answers. The fixture builds a fresh state, registers both variants and publishes a live object,
 * a derived one and a destroyed one for each as globals. Both() then calls the script's run
 * function once per variant, compares the two strings and returns one, which the tests also match
 * against a literal. Loops of 200 or 300 passes let accesses settle into compiled code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "binding/core/Registry.h"
#include "binding/core/Values.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"

// Hot properties and statics must behave exactly as regular ones, in compiled loops too:
// one component type is registered twice, regularly (N = 0) and hot (N = 1), and the same
// script runs over both.
namespace {

// N has no effect on the members; it makes Mover<0> and Mover<1> distinct C++ types, so each can
// have its own registration.
template <int N>
struct Mover : engine::Component {
    double speed = 1;
    float scale = 1;
    bool on = false;
    engine::Vec3 place;
    engine::Color tint;

    engine::Vec3 Heading() const {
        if (speed < 0) {
            throw std::runtime_error("no heading backwards");
        }
        return {static_cast<float>(speed), 2, 3};
    }
    // Keeps just x; y and z are dropped. It writes speed without touching stale, so a cached
    // double stays as it was.
    void SetHeading(engine::Vec3 v) { speed = v.x; }

    // A value kept in a cache that a flag marks stale; the hot registration reads the cache
    // in place while it is current.
    double cached = 0;
    bool stale = true;
    // Recomputes just when stale is set, and SetDoubled is the one member here that sets it again.
    // A direct write to speed leaves the old result: after SetDoubled(296) and a read, setting
    // speed to 299 still yields 296.
    double Doubled() {
        if (stale) {
            cached = speed * 2;
            stale = false;
        }
        return cached;
    }
    void SetDoubled(double v) {
        speed = v / 2;
        stale = true;
    }

    // Numbers and booleans answered by calls (not kept in place).
    double weight = 1;
    double Weight() const {
        if (weight < 0) {
            throw std::runtime_error("no negative weight");
        }
        return weight;
    }
    // NaN compares false with 1e6 and so is stored, which the NaN test depends on; Weight() lets
    // it through for the same reason. A value that is too large throws before the assignment,
    // leaving weight unchanged.
    void SetWeight(double v) {
        if (v > 1e6) {
            throw std::runtime_error("too heavy");
        }
        weight = v;
    }
    int load = 0;
    int Load() const { return load; }
    void SetLoad(int v) { load = v; }
    bool Busy() const { return speed > 20; }
    engine::Vec2 offset;
    engine::Vec2 Offset() const { return offset; }
    void SetOffset(engine::Vec2 v) { offset = v; }
    engine::Color glow;
    engine::Color Glow() const { return glow; }
    void SetGlow(engine::Color v) { glow = v; }
};

// Adds no members, so whatever a script finds on a Racer must come through its registered base.
template <int N>
struct Racer : Mover<N> {};

// The limits are applied in turn: 1.5 passes fmax unchanged and fmin cuts it to 1. NaN yields 0,
// because fmax returns its other operand.
double Clamp01(double v) {
    return std::fmin(std::fmax(v, 0), 1);
}

double Ratio(double a, double b) {
    return a / b;
}

double Root(double v) {
    if (v < 0) {
        throw std::domain_error("negative root");
    }
    return std::sqrt(v);
}

// Taking the general Value lets a string reach the body, so the refusal is the exception thrown
// here and not the binding's argument error. The cast truncates towards zero: 150.5 becomes 150.
int Whole(const binding::Value& v) {
    if (const double* d = std::get_if<double>(&v)) {
        return static_cast<int>(*d);
    }
    throw std::invalid_argument("not a number");
}

// Both branches have to bind the same script names, since the same script text runs on either
// class.
template <int N>
void Register(binding::Registry& reg, const char* name) {
    using M = Mover<N>;
    binding::ClassBuilder<M> b(reg, name);
    if constexpr (N == 0) {
        b.Property(
             "speed", +[](M& m) { return m.speed; }, +[](M& m, double v) { m.speed = v; })
            .Property(
                "scale", +[](M& m) { return m.scale; }, +[](M& m, float v) { m.scale = v; })
            .Property(
                "on", +[](M& m) { return m.on; }, +[](M& m, bool v) { m.on = v; })
            .Property(
                "place", +[](M& m) { return m.place; }, +[](M& m, engine::Vec3 v) { m.place = v; })
            .Property(
                "tint", +[](M& m) { return m.tint; }, +[](M& m, engine::Color v) { m.tint = v; })
            .Property("heading", &M::Heading, &M::SetHeading)
            .Property("doubled", &M::Doubled, &M::SetDoubled)
            .Property("weight", &M::Weight, &M::SetWeight)
            .Property("load", &M::Load, &M::SetLoad)
            .Property("busy", &M::Busy)
            .Property("offset", &M::Offset, &M::SetOffset)
            .Property("glow", &M::Glow, &M::SetGlow)
            .Static("Clamp01", &Clamp01)
            .Static("Ratio", &Ratio)
            .Static("Root", &Root)
            .Static("Whole", &Whole);
    } else {
        // The type of b depends on N, so the template keyword is needed before explicit template
        // arguments. The pair given to doubled names the cached value first and its stale flag
        // second.
        b.template HotField<&M::speed>("speed")
            .template HotField<&M::scale>("scale")
            .template HotField<&M::on>("on")
            .template HotField<&M::place>("place")
            .template HotField<&M::tint>("tint")
            .template HotProperty<&M::Heading, &M::SetHeading>("heading")
            .template HotProperty<&M::Doubled, &M::SetDoubled>(
                "doubled", {binding::ClassBuilder<M>::template PlaceOf<&M::cached>().value,
                            binding::ClassBuilder<M>::template PlaceOf<&M::stale>().value})
            .template HotProperty<&M::Weight, &M::SetWeight>("weight")
            .HotProperty("load", &M::Load, &M::SetLoad)  // the callables copied in
            .template HotProperty<&M::Busy>("busy")
            .template HotProperty<&M::Offset, &M::SetOffset>("offset")
            .template HotProperty<&M::Glow, &M::SetGlow>("glow")
            .HotStatic("Clamp01", &Clamp01)
            .HotStatic("Ratio", &Ratio)
            .HotStatic("Root", &Root)
            .HotStatic("Whole", &Whole);
    }
    binding::ClassBuilder<Racer<N>, M>(reg, std::string(name) + "Racer");
}

class FastPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Application::Reset();
        state = std::make_unique<binding::LuaState>();
        state->OpenLibs();
        binding::Registry reg(*state);
        reg.BeginModule("");
        Register<0>(reg, "Plain");
        Register<1>(reg, "Hot");
        reg.Finish();
        lua_State* L = state->L();
        Push<0>(L, "plain");
        Push<1>(L, "hot");
    }
    // The Lua state goes first, while the engine objects its globals refer to still exist; the
    // application is reset after it.
    void TearDown() override {
        state.reset();
        engine::Application::Reset();
    }

    // Globals NAME (a live object), NAME_racer (of the derived class) and NAME_dead (an
    // object destroyed already).
    template <int N>
    void Push(lua_State* L, const std::string& name) {
        engine::SceneObject* o = engine::SceneObject::Create(name);
        binding::Stack<Mover<N>*>::Push(L, o->AddComponent<Mover<N>>());
        lua_setglobal(L, name.c_str());
        binding::Stack<Mover<N>*>::Push(L, o->AddComponent<Racer<N>>());
        lua_setglobal(L, (name + "_racer").c_str());
        engine::SceneObject* dead = engine::SceneObject::Create(name + "_dead");
        binding::Stack<Mover<N>*>::Push(L, dead->AddComponent<Mover<N>>());
        lua_setglobal(L, (name + "_dead").c_str());
        // Destroyed last, after the global is set, so that the script keeps a reference to an
        // object that has gone.
        engine::DestroyImmediate(dead);
    }

    // Runs `body` (a chunk defining run(o, racer, dead, cls) and returning a string) over
    // both registrations and expects the same answer, which it returns.
    std::string Both(const std::string& body) {
        state->DoString(body);
        std::string answers[2];
        for (int n = 0; n < 2; ++n) {
            const char* name = n == 0 ? "plain" : "hot";
            // For n = 0 this builds: answer = run(plain, plain_racer, plain_dead, 'Plain').
            const std::string call = "answer = run(" + std::string(name) + ", " + name +
                                     "_racer, " + name + "_dead, '" + (n == 0 ? "Plain" : "Hot") +
                                     "')";
            state->DoString(call);
            lua_getglobal(state->L(), "answer");
            // The text is copied before the pop, since Lua guarantees the pointer only while the
            // value is on the stack. A run that returned nil would give a null pointer here, which
            // std::string cannot take.
            answers[n] = lua_tostring(state->L(), -1);
            lua_pop(state->L(), 1);
        }
        EXPECT_EQ(answers[0], answers[1]);
        return answers[1];
    }

    std::unique_ptr<binding::LuaState> state;
};

TEST_F(FastPathTest, ValuesReadAndWrittenInCompiledLoopsAreTheRegularOnes) {
    // Every third pass uses the racer, so the object's class keeps changing within the loop. The
    // heading write starts at i = 251, adding a branch long after the loop began.
    const std::string answer = Both(R"(
        local format = string.format
        function run(o, racer, dead, cls)
          local out = {}
          for i = 1, 300 do
            local t = i % 3 == 0 and racer or o  -- the derived class takes the regular path
            t.speed = i * 0.1
            t.scale = i * 0.1  -- rounded to a float
            t.on = i % 2 == 0
            t.place = { x = i, y = 0.5 }  -- no z: 0
            t.tint = setmetatable({}, { __index = { r = 0.5, g = i, b = 0.25 } })  -- no alpha: 1
            if i > 250 then t.heading = Vector3.New(i, 0, 0) end
            local p, c, h = t.place, t.tint, t.heading
            -- The cache goes stale with each write and is current again after a read.
            local d = t.doubled + t.doubled
            if i % 4 == 0 then t.doubled = i end
            out[#out + 1] = format("%.17g %.17g %s %g %g %g %g %g %g %s %g %g", t.speed, t.scale,
              tostring(t.on), p.x, p.y, p.z, c.g, c.a, h.x, tostring(getmetatable(p) == Vector3),
              d, t.doubled)
          end
          return out[1] .. "|" .. out[299] .. "|" .. out[300]
        end
    )");
    // The doubled figures follow the last write to doubled, not to speed. Object o gets 296 at i =
    // 296; at i = 299 the heading write moves speed to 299 while the cache still answers 296, so d
    // is 592. For i = 300 the racer last had 288, hence 576; then t.doubled = 300 sets speed to
    // 150 and marks the cache stale, so the final read gives 300.
    EXPECT_EQ(answer,
              "0.10000000000000001 0.10000000149011612 false 1 0.5 0 1 1 0.1 true 0.4 0.2|"
              "299 29.899999618530273 false 299 0.5 0 299 1 299 true 592 296|"
              "150 30 true 300 0.5 0 300 1 300 true 576 300");
}

// Values through getter and setter calls, each taking exactly the numbers of its value.
// Getters and statics answering a number or a boolean return it from the call; NaN there
// also means "no answer", so a NaN the host answers must come through as itself.
TEST_F(FastPathTest, ValuesThroughCallsAreTheRegularOnes) {
    const std::string answer = Both(R"(
        function run(o, racer, dead, cls)
          local C, nans, out = _G[cls], 0, {}
          o.weight = -1  -- a host error first: what it leaves behind must not be taken later
          local ok = pcall(function() return o.weight end)
          for i = 1, 300 do
            local t = i % 3 == 0 and racer or o
            t.weight = i % 7 == 0 and 0 / 0 or i * 0.5
            t.load = i + 0.75  -- wraps to an integer
            t.speed = i * 0.1
            t.offset = { x = i, y = -0.5 }
            t.glow = { r = 0.25, g = 0.5, b = i, a = i % 2 == 0 and 0.5 or nil }  -- no alpha: 1
            local w, p, g = t.weight, t.offset, t.glow
            if w ~= w then nans = nans + 1 end
            local r = C.Ratio(i % 5, i % 10)  -- 0/0 every tenth call
            if r ~= r then nans = nans + 1 end
            out[#out + 1] = string.format("%s %s %s %s %s %g %g %g %g %g %g", tostring(w),
              tostring(t.load), tostring(t.busy), tostring(r), tostring(C.Root(i)), p.x, p.y,
              g.r, g.g, g.b, g.a)
          end
          return tostring(ok) .. " " .. nans .. "|" .. out[1] .. "|" .. out[210] .. "|" .. out[300]
        end
    )");
    // The 72 NaNs are 42 weights (multiples of 7 up to 300) plus 30 ratios (multiples of 10). Pass
    // 210 is a multiple of both, so its line shows nan twice, and its speed of 21 makes busy true.
    // The leading false comes from the pcall that met the negative weight.
    EXPECT_EQ(answer,
              "false 72|0.5 1 false 1 1 1 -0.5 0.25 0.5 1 1|"
              "nan 210 true nan 14.491376746189 210 -0.5 0.25 0.5 210 0.5|"
              "150 300 true nan 17.320508075689 300 -0.5 0.25 0.5 300 0.5");
}

TEST_F(FastPathTest, ErrorsInCompiledLoopsAreTheRegularOnes) {
    const long objects = state->ObjectCount();
    // One small function per access lets pcall wrap it directly. The loop runs get and set on each
    // pass, so the failures from i = 120 on hit accesses already used many times. A place table
    // without y is refused, although the first test has one without z accepted. note() replaces
    // the class name by X so that both registrations can give the same text; its parentheses drop
    // gsub's second result, the count.
    const std::string answer = Both(R"(
        local function get(t) return t.speed end
        local function set(t, v) t.speed = v end
        local function place(t, v) t.place = v end
        local function on(t, v) t.on = v end
        local function heading(t) return t.heading end
        local function doubled(t) return t.doubled end
        local function double(t, v) t.doubled = v end
        local function weigh(t) return t.weight end
        local function burden(t, v) t.weight = v end
        function run(o, racer, dead, cls)
          local seen = {}
          local function note(ok, e)
            if not ok then seen[#seen + 1] = (e:gsub(cls, "X")) end
          end
          for i = 1, 200 do
            note(pcall(set, o, get(o) + 1))
            if i == 120 then note(pcall(get, dead)) note(pcall(set, dead, 1)) end
            if i == 125 then note(pcall(doubled, dead)) note(pcall(double, o, "2")) end
            if i == 130 then note(pcall(set, o, "fast")) note(pcall(set, o, nil)) end
            if i == 140 then note(pcall(place, o, { x = 1 })) note(pcall(place, o, 5)) end
            if i == 150 then note(pcall(on, o, 1)) end
            if i == 160 then note(pcall(weigh, dead)) note(pcall(burden, o, 2e6)) end
            if i == 170 then o.weight = -1 note(pcall(weigh, o)) o.weight = 1 end
          end
          o.speed = -1
          note(pcall(heading, o))
          o.speed = 1
          -- A member lookup handed another value than its own objects.
          note(pcall(getmetatable(o).__index, io.stdout, "speed"))
          note(pcall(getmetatable(o).__newindex, newproxy(true), "speed", 1))
          local ok, e = pcall(racer.Clamp01)  -- statics are not members of objects
          for i = 1, 200 do
            local C = _G[cls]
            if C.Clamp01(i * 0.01) ~= math.min(i * 0.01, 1) then seen[#seen + 1] = "clamp" end
            if C.Whole(i + 0.5) ~= i then seen[#seen + 1] = "whole" end
            if i == 150 then
              note(pcall(C.Clamp01)) note(pcall(C.Clamp01, 1, 2)) note(pcall(C.Clamp01, "1"))
              note(pcall(C.Whole, "x")) note(pcall(C.Root, -i))
            end
          end
          return table.concat(seen, "\n")
        end
    )");
    EXPECT_EQ(answer,
              "attempt to index speed on a nil value\n"
              "attempt to index speed on a nil value\n"
              "attempt to index doubled on a nil value\n"
              "invalid value for property: X.doubled\n"
              "invalid value for property: X.speed\n"
              "invalid value for property: X.speed\n"
              "invalid value for property: X.place\n"
              "invalid value for property: X.place\n"
              "invalid value for property: X.on\n"
              "attempt to index weight on a nil value\n"
              "(host):10: too heavy\n"
              "(host):9: no negative weight\n"
              "(host):6: no heading backwards\n"
              "attempt to index speed on a nil value\n"
              "attempt to index speed on a nil value\n"
              "invalid arguments to method: X.Clamp01\n"
              "invalid arguments to method: X.Clamp01\n"
              "invalid arguments to method: X.Clamp01\n"
              "not a number\n"  // raised straight from pcall: no position
              "negative root");
    EXPECT_EQ(state->ObjectCount(), objects);
}

}  // namespace
