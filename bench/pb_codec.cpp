// Messages per second for "pb" encoding and decoding of a typical login reply (a dozen
// fields and a list of 100 items), against cjson on the same table in the same run.
// Prints each codec's rate relative to cjson at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Pb.h"

namespace {

const char* kSchema = R"(syntax = "proto3";
package login;
message Item {
  int32 id = 1;
  int32 count = 2;
  string name = 3;
  int64 expire = 4;
  bool bound = 5;
}
message Reply {
  int32 code = 1;
  string msg = 2;
  int64 uid = 3;
  string nickname = 4;
  int32 level = 5;
  int64 gold = 6;
  int32 diamond = 7;
  int32 vip = 8;
  string token = 9;
  int64 server_time = 10;
  bool first_login = 11;
  string avatar = 12;
  repeated Item items = 13;
}
)";

const char* kSetup = R"(
pb = require "pb"
cjson = require "cjson"
assert(pb.loadproto(schema, "login.proto"))
reply = {
  code = 0, msg = "ok", uid = 100000123, nickname = "Ayla", level = 37, gold = 1234567890,
  diamond = 880, vip = 3, token = "6f1ed002ab5595859014ebf0951522d9", server_time = 1767000000,
  first_login = false, avatar = "https://example.invalid/avatar/100000123.jpg", items = {},
}
for i = 1, 100 do
  reply.items[i] = { id = 1000 + i, count = i * 3, name = "item_" .. i, expire = 1767000000 + i,
                     bound = i % 2 == 0 }
end
bytes = pb.encode("login.Reply", reply)
json = cjson.encode(reply)
function pb_encode() return pb.encode("login.Reply", reply) end
function pb_decode() return pb.decode("login.Reply", bytes) end
function json_encode() return cjson.encode(reply) end
function json_decode() return cjson.decode(json) end
)";

class Lua {
  public:
    Lua() : L(luaL_newstate()) {
        luaL_openlibs(L);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_pushcfunction(L, luaopen_pb);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "pb");
        lua_pushcfunction(L, luaopen_cjson);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "cjson");
        lua_pop(L, 2);
        lua_pushstring(L, kSchema);
        lua_setglobal(L, "schema");
        if (luaL_dostring(L, kSetup) != 0) {
            std::fprintf(stderr, "setup failed: %s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
    ~Lua() { lua_close(L); }

    size_t Size(const char* global) {
        lua_getglobal(L, global);
        size_t size = lua_objlen(L, -1);
        lua_pop(L, 1);
        return size;
    }

    lua_State* L;
};

Lua& State() {
    static Lua lua;
    return lua;
}

void Run(benchmark::State& state, const char* function, const char* payload) {
    lua_State* L = State().L;
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_topointer(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(State().Size(payload));
}

void PbEncode(benchmark::State& state) {
    Run(state, "pb_encode", "bytes");
}
void PbDecode(benchmark::State& state) {
    Run(state, "pb_decode", "bytes");
}
void CjsonEncode(benchmark::State& state) {
    Run(state, "json_encode", "json");
}
void CjsonDecode(benchmark::State& state) {
    Run(state, "json_decode", "json");
}

BENCHMARK(CjsonEncode);
BENCHMARK(PbEncode);
BENCHMARK(CjsonDecode);
BENCHMARK(PbDecode);

// The console output plus, at the end, each pb rate over its cjson baseline.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the mean stands for the benchmark, else its single run.
        for (const Run& run : runs) {
            auto rate = run.counters.find("items_per_second");
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (rate != run.counters.end() && (mean || run.run_type == Run::RT_Iteration)) {
                rates_[run.run_name.function_name] = rate->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("PbEncode", "CjsonEncode");
        Ratio("PbDecode", "CjsonDecode");
    }

  private:
    void Ratio(const std::string& name, const std::string& baseline) {
        if (rates_.contains(name) && rates_.contains(baseline) && rates_[baseline] > 0) {
            std::printf("%s: %.0f msg/s, %.2fx %s (%.0f msg/s)\n", name.c_str(), rates_[name],
                        rates_[name] / rates_[baseline], baseline.c_str(), rates_[baseline]);
        }
    }
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
