// Script -> host method call through the binding, against a hand-written Lua C API
// closure doing the same work on the same kind of object. The ratio is printed after
// the benchmarks (goal: at most 1.1x) for a method registered with Method<&T::Fn>, and for
// a method with two overloads, which goes through the overload dispatcher, called with the
// arguments of its first and of its second overload.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "binding/core/Registry.h"

namespace {

struct Counter {
    double value = 0;
    double Add(double n) { return value += n; }
    double AddScaled(double n, double scale) { return value += n * scale; }
};

// The raw baseline: a full userdata holding the object, checked by metatable.
int RawAdd(lua_State* L) {
    auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
    lua_pushnumber(L, c->Add(luaL_checknumber(L, 2)));
    return 1;
}

struct Fixture {
    binding::LuaState state;
    Counter bound;
    Counter raw;

    Fixture() {
        state.OpenLibs();
        binding::Registry reg(state);
        reg.BeginModule("");
        binding::ClassBuilder<Counter>(reg, "Counter")
            .Method<&Counter::Add>("Add")
            .Method("AddEither", &Counter::Add, &Counter::AddScaled);
        reg.Finish();
        lua_State* L = state.L();
        binding::Stack<Counter*>::Push(L, &bound);
        lua_setglobal(L, "bound");

        *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &raw;
        luaL_newmetatable(L, "RawCounter");
        lua_newtable(L);
        lua_pushcfunction(L, RawAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");
        state.DoString(R"(
            function loop_bound(n) local o = bound for i = 1, n do o:Add(1) end end
            function loop_raw(n) local o = raw for i = 1, n do o:Add(1) end end
            function loop_first(n) local o = bound for i = 1, n do o:AddEither(1) end end
            function loop_second(n) local o = bound for i = 1, n do o:AddEither(1, 1) end end
        )");
    }

    void Loop(const char* fn, int n) {
        lua_State* L = state.L();
        lua_getglobal(L, fn);
        lua_pushinteger(L, n);
        lua_call(L, 1, 0);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

constexpr int kCalls = 100000;

void BM_BindingCall(benchmark::State& s) {
    for (auto _ : s)
        Shared().Loop("loop_bound", kCalls);
    s.SetItemsProcessed(s.iterations() * kCalls);
}
void BM_RawClosureCall(benchmark::State& s) {
    for (auto _ : s)
        Shared().Loop("loop_raw", kCalls);
    s.SetItemsProcessed(s.iterations() * kCalls);
}
void BM_OverloadFirst(benchmark::State& s) {
    for (auto _ : s)
        Shared().Loop("loop_first", kCalls);
    s.SetItemsProcessed(s.iterations() * kCalls);
}
void BM_OverloadSecond(benchmark::State& s) {
    for (auto _ : s)
        Shared().Loop("loop_second", kCalls);
    s.SetItemsProcessed(s.iterations() * kCalls);
}
BENCHMARK(BM_BindingCall);
BENCHMARK(BM_RawClosureCall);
BENCHMARK(BM_OverloadFirst);
BENCHMARK(BM_OverloadSecond);

double TimeLoop(const char* fn) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        Shared().Loop(fn, 1000000);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (std::getenv("BENCH_NO_RATIO") != nullptr)
        return 0;
    double bound = TimeLoop("loop_bound");
    double raw = TimeLoop("loop_raw");
    std::printf(
        "binding call / raw closure call: %.3fx (best of 7, 1e6 calls: %.1f ns vs %.1f ns)\n",
        bound / raw, bound * 1e3, raw * 1e3);
    double first = TimeLoop("loop_first");
    double second = TimeLoop("loop_second");
    std::printf("two-overload method, first overload / raw closure call: %.3fx (%.1f ns)\n",
                first / raw, first * 1e3);
    std::printf("two-overload method, second overload / raw closure call: %.3fx (%.1f ns)\n",
                second / raw, second * 1e3);
    return 0;
}
