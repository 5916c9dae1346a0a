// The binding at the scale a game leans on it, each figure against its baseline measured
// in the same run (best of several rounds):
//   - a frame in which 10,000 script coroutines wait for the next frame, against a plain
//     Lua loop resuming 10,000 coroutines with coroutine.resume (goal: at most 3x);
//   - creating 10,000 and 100,000 sleeping coroutines (the cost per coroutine should not
//     grow with their number);
//   - a vector property read against a number property read (goal: at most 1.5x), both
//     for data members (HotField) and through getter functions (HotProperty, as
//     Transform.position is registered);
//   - a loop reading and writing a number property of a host object against the same loop
//     on a Lua table field, JIT on (goal: at most 5x), for a data member, through getter
//     and setter functions (also on an engine object, which the binding watches), and for
//     a value the object keeps in place (read there, written through its setter); a
//     vector property read and written (a new Vector3 each time) through its getter and
//     setter against the same table field, and against the same loop on a table field that
//     holds a vector (where the new value is a Lua table that escapes);
//   - a static function over numbers against a Lua function doing the same.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "binding/core/Companion.h"
#include "binding/core/Registry.h"
#include "binding/core/Values.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "support/BestTime.h"

namespace {

struct Body {
    double mass = 1;
    bool awake = true;
    engine::Vec3 position{1, 2, 3};

    double Mass() const { return mass; }
    void SetMass(double v) { mass = v; }
    bool Awake() const { return awake; }
    void SetAwake(bool v) { awake = v; }
    engine::Vec3 Position() const { return position; }
    void SetPosition(engine::Vec3 v) { position = v; }
};

// The same kind of property on an engine object, which the binding watches so that a
// destroyed one reads as nothing.
struct Spin : engine::Component {
    double rate = 1;
    double Rate() const { return rate; }
    void SetRate(double v) { rate = v; }
};

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

struct World {
    binding::LuaState state;
    Body body;

    World() {
        engine::Application::Reset();
        state.OpenLibs();
        binding::Registry reg(state);
        reg.BeginModule("");
        binding::ClassBuilder<Body>(reg, "Body")
            .HotField<&Body::mass>("mass")
            .HotProperty<&Body::Mass, &Body::SetMass>("massByCall")
            .HotProperty<&Body::Mass, &Body::SetMass>(
                "massKept", binding::ClassBuilder<Body>::PlaceOf<&Body::mass>())
            .HotProperty<&Body::Awake, &Body::SetAwake>("awake")
            .HotField<&Body::position>("position")
            .HotProperty<&Body::Position, &Body::SetPosition>("positionByCall")
            .HotStatic("Clamp01", &Clamp01);
        binding::ClassBuilder<Spin>(reg, "Spin").HotProperty<&Spin::Rate, &Spin::SetRate>("rate");
        reg.Finish();
        engine::SceneObject* o = engine::SceneObject::Create("ScriptRunner");
        binding::InstallCompanion(state, o->AddComponent<engine::Component>());
        binding::Stack<Spin*>::Push(state.L(), o->AddComponent<Spin>());
        lua_setglobal(state.L(), "spin");
        binding::Stack<Body*>::Push(state.L(), &body);
        lua_setglobal(state.L(), "body");
        state.DoString(R"(
            local create, resume, yield = coroutine.create, coroutine.resume, coroutine.yield
            plain = {}
            function make_plain(n)
              plain = {}
              for i = 1, n do
                local co = create(function() while true do yield() end end)
                resume(co)
                plain[i] = co
              end
            end
            function resume_plain()
              local list = plain
              for i = 1, #list do resume(list[i]) end
            end
            waiting = {}
            function make_yielding(n)
              for i = 1, n do
                waiting[#waiting + 1] = StartCoroutine(function() while true do Yield() end end)
              end
            end
            function make_sleeping(n)
              for i = 1, n do
                waiting[#waiting + 1] = StartCoroutine(function() WaitForSeconds(1e9) end)
              end
            end
            function stop_all()
              for i = 1, #waiting do StopCoroutine(waiting[i]) end
              waiting = {}
            end
            local t = { mass = 1 }
            function read_number(n) local o, s = body, 0 for i = 1, n do s = s + o.mass end return s end
            function read_number_call(n) local o, s = body, 0 for i = 1, n do s = s + o.massByCall end return s end
            function read_vector_call(n) local o, s = body, 0 for i = 1, n do s = s + o.positionByCall.x end return s end
            function read_vector(n) local o, s = body, 0 for i = 1, n do s = s + o.position.x end return s end
            function rw_property(n) local o = body for i = 1, n do o.mass = o.mass + 1 end end
            function rw_call(n) local o = body for i = 1, n do o.massByCall = o.massByCall + 1 end end
            function rw_kept(n) local o = body for i = 1, n do o.massKept = o.massKept + 1 end end
            function rw_vector_call(n)
              local o, New = body, Vector3.New
              for i = 1, n do local p = o.positionByCall o.positionByCall = New(p.x + 1, p.y, p.z) end
            end
            function rw_engine(n) local o = spin for i = 1, n do o.rate = o.rate + 1 end end
            function rw_table(n) local o = t for i = 1, n do o.mass = o.mass + 1 end end
            local tv = { position = Vector3.New(0, 0, 0) }
            function rw_vector_table(n)
              local o, New = tv, Vector3.New
              for i = 1, n do local p = o.position o.position = New(p.x + 1, p.y, p.z) end
            end
            local lclamp = function(v) if v < 0 then return 0 elseif v > 1 then return 1 end return v end
            function call_static(n) local f, s = Body.Clamp01, 0 for i = 1, n do s = s + f(i * 1e-7) end return s end
            function call_lua(n) local f, s = lclamp, 0 for i = 1, n do s = s + f(i * 1e-7) end return s end
        )");
    }
    ~World() { engine::Application::Reset(); }

    void Call(const char* fn, double n = 0) {
        lua_State* L = state.L();
        lua_getglobal(L, fn);
        lua_pushnumber(L, n);
        binding::LuaState::ProtectedCall(L, 1, 0);
    }
};

void Report(const char* what, double value, double base, const char* goal) {
    std::printf("%-58s %.3fx (%.1f ns vs %.1f ns) %s\n", what, value / base, value * 1e9,
                base * 1e9, goal);
}

}  // namespace

int main(int argc, char** argv) {
    const int coroutines = argc > 1 ? std::stoi(argv[1]) : 10000;
    const int sleepers = argc > 2 ? std::stoi(argv[2]) : 100000;
    World world;
    engine::Application& app = engine::Application::Instance();

    // Frames of yielding coroutines against the plain resume loop, per coroutine.
    world.Call("make_plain", coroutines);
    double plain = Best(15, [&] { world.Call("resume_plain"); }) / coroutines;
    world.Call("make_yielding", coroutines);
    app.RunFrame();
    double frames = Best(argc > 3 ? 2000 : 15, [&] { app.RunFrame(); }) / coroutines;
    std::printf("%d coroutines:\n", coroutines);
    Report("  frame of yielding coroutines / coroutine.resume loop", frames, plain, "(goal <= 3x)");
    world.Call("stop_all");
    app.RunFrame();
    if (argc > 3 && std::string(argv[3]) == "frames") {
        return 0;  // the coroutine frames alone (for profiling)
    }

    // Creating sleeping coroutines: the time per coroutine at two sizes.
    double perSmall = 0;
    for (int n : {sleepers / 10, sleepers}) {
        auto t0 = std::chrono::steady_clock::now();
        world.Call("make_sleeping", n);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        auto f0 = std::chrono::steady_clock::now();
        app.RunFrame();
        std::chrono::duration<double> frame = std::chrono::steady_clock::now() - f0;
        std::printf(
            "  creating %6d sleeping coroutines: %8.2f ms (%.0f ns each), next frame %.3f ms\n", n,
            d.count() * 1e3, d.count() / n * 1e9, frame.count() * 1e3);
        if (perSmall == 0) {
            perSmall = d.count() / n;
        } else {
            std::printf("  per-coroutine cost, %d vs %d: %.2fx (linear: about 1x)\n", n,
                        sleepers / 10, d.count() / n / perSmall);
        }
        world.Call("stop_all");
        app.RunFrame();
        auto p0 = std::chrono::steady_clock::now();
        world.Call("make_plain", n);
        std::chrono::duration<double> plainMake = std::chrono::steady_clock::now() - p0;
        std::printf(
            "  (baseline: %6d coroutines made and resumed to a coroutine.yield: %.0f ns each)\n", n,
            plainMake.count() / n * 1e9);
        world.Call("make_plain", 0);
        lua_gc(world.state.L(), LUA_GCCOLLECT, 0);
    }

    constexpr int kLoop = 10000000;
    auto perCall = [&](const char* fn) { return Best(7, [&] { world.Call(fn, kLoop); }) / kLoop; };
    double number = perCall("read_number");
    double vector = perCall("read_vector");
    Report("vector property read / number property read", vector, number, "(goal <= 1.5x)");
    double numberCall = perCall("read_number_call");
    double vectorCall = perCall("read_vector_call");
    Report("  the same through getter functions", vectorCall, numberCall, "(goal <= 1.5x)");
    double property = perCall("rw_property");
    double table = perCall("rw_table");
    Report("number property read+write / table field read+write", property, table, "(goal <= 5x)");
    double byCall = perCall("rw_call");
    Report("  the same through getter and setter functions", byCall, table, "");
    Report("  the same on an engine object", perCall("rw_engine"), table, "");
    double kept = perCall("rw_kept");
    Report("  value kept in place, written through a setter function", kept, table, "(goal <= 5x)");
    double vectorRw = perCall("rw_vector_call");
    Report("vector property read+write through getter and setter / number table field", vectorRw,
           table, "");
    Report("  the same / the same loop on a table field holding a vector", vectorRw,
           perCall("rw_vector_table"), "(goal <= 5x)");
    double fstatic = perCall("call_static");
    double flua = perCall("call_lua");
    Report("static function over numbers / Lua function", fstatic, flua, "");
    return 0;
}
