// "pb" against its baselines, measured in the same run:
// - encoding and decoding a login reply (a dozen scalars, a nested player, 100 items of
//   four fields, a map of ten counters) against cjson on the same table and document;
// - loading a descriptor set of 200 messages against libprotobuf's plain parse of the
//   same bytes into a FileDescriptorSet.
// Repetitions of all benchmarks take turns, and the ratios of the medians are printed
// at the end.
#include <benchmark/benchmark.h>
#include <google/protobuf/compiler/parser.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Pb.h"
#include "support/MedianRates.h"

namespace {

namespace gp = google::protobuf;

// Times schema loading, encoding and decoding in Lua against cjson and a C++ protobuf parse. The
// Lua class registers both modules, hands over this schema and a descriptor set as globals, and
// runs kSetup, which defines the sample data and one small function per operation. Run calls such
// a function by name in each iteration, so pb and cjson carry the same call overhead. main turns
// the collected rates into ratios.
const char* kSchema = R"(syntax = "proto3";
package login;
message Player {
  int64 uid = 1;
  string nickname = 2;
  int32 level = 3;
  int32 vip = 4;
  string avatar = 5;
  int64 guild_id = 6;
}
message Item {
  int32 id = 1;
  int32 count = 2;
  string name = 3;
  int64 expire = 4;
}
message Reply {
  int32 code = 1;
  string msg = 2;
  int64 server_time = 3;
  string token = 4;
  int32 diamond = 5;
  int64 gold = 6;
  bool first_login = 7;
  int32 energy = 8;
  int32 stamina = 9;
  double exp_rate = 10;
  uint32 session = 11;
  string region = 12;
  Player player = 13;
  repeated Item items = 14;
  map<string, int32> counters = 15;
}
)";

// Expects the globals schema and set and both modules in package.loaded. The encoded forms bytes
// and json are made once here, so decoding is timed on fixed input. The names loop to 199 has to
// match the 4 * 50 messages that DescriptorSet generates.
const char* kSetup = R"(
pb = require "pb"
cjson = require "cjson"
assert(pb.loadproto(schema, "login.proto"))
reply = {
  code = 0, msg = "ok", server_time = 1767000000, token = "6f1ed002ab5595859014ebf0951522d9",
  diamond = 880, gold = 1234567890, first_login = true, energy = 120, stamina = 64,
  exp_rate = 1.5, session = 77123, region = "cn-east",
  player = { uid = 100000123, nickname = "Ayla", level = 37, vip = 3,
             avatar = "https://example.invalid/avatar/100000123.jpg", guild_id = 4401 },
  items = {}, counters = {},
}
for i = 1, 100 do
  reply.items[i] = { id = 1000 + i, count = i * 3, name = "item_" .. i, expire = 1767000000 + i }
end
for i = 1, 10 do reply.counters["counter_" .. i] = i * 11 end
bytes = pb.encode("login.Reply", reply)
json = cjson.encode(reply)
function pb_encode() return pb.encode("login.Reply", reply) end
function pb_decode() return pb.decode("login.Reply", bytes) end
function json_encode() return cjson.encode(reply) end
function json_decode() return cjson.decode(json) end
function pb_load() pb.clear() return pb.load(set) end
-- Type names are resolved and field names interned when a message is first used.
names = {}
for i = 0, 199 do names[#names + 1] = "big.M" .. i end
function pb_load_and_use()
  pb.clear()
  pb.load(set)
  for i = 1, #names do pb.encode(names[i], {}) end
  return true
end
)";

// Four files of 50 messages each, every file importing the one before (and the first,
// for its enum); each message
// has ten fields of mixed kinds (a map among them) and refers to its predecessor.
std::string DescriptorSet() {
    gp::DescriptorPool pool;
    gp::FileDescriptorSet set;
    // The files must be built in this order, because BuildFile resolves imports against files
    // already in the pool.
    for (int file = 0; file < 4; ++file) {
        std::string text = "syntax = \"proto3\";\npackage big;\n";
        // Plain imports are not passed on, so each file using Kind must import f0 itself. File 1
        // already gets it as its predecessor; file 3 imports f0 and f2.
        if (file > 1) {
            text += "import \"f0.proto\";\n";
        }
        if (file > 0) {
            text += "import \"f" + std::to_string(file - 1) + ".proto\";\n";
        } else {
            // All files share the package big, so a second definition of Kind would clash with
            // this one.
            text += "enum Kind { KIND_NONE = 0; KIND_A = 1; KIND_B = 2; }\n";
        }
        // Numbering runs on across files: file 2 holds M100 to M149, and M100 refers to M99 in f1,
        // which is why each file imports the one before.
        for (int m = file * 50; m < file * 50 + 50; ++m) {
            text += "message M" + std::to_string(m) + " {\n";
            text +=
                "  int32 id = 1;\n  string name = 2;\n  int64 stamp = 3;\n"
                "  repeated int32 marks = 4;\n  Kind kind = 6;\n  map<string, int32> counts = 7;\n"
                "  bool flag = 8;\n  double rate = 9;\n  repeated string tags = 10;\n";
            // M0 has no predecessor and so only nine fields; number 5 is left free for this one in
            // the text above.
            if (m > 0) {
                text += "  M" + std::to_string(m - 1) + " prev = 5;\n";
            }
            text += "}\n";
        }
        // Reads text in place, so text must stay unchanged until parsing is done.
        gp::io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
        gp::io::Tokenizer tokenizer(&input, nullptr);
        gp::compiler::Parser parser;
        gp::FileDescriptorProto proto;
        // The parser does not fill in the name, and later files import this one by it.
        proto.set_name("f" + std::to_string(file) + ".proto");
        const gp::FileDescriptor* built =
            parser.Parse(&tokenizer, &proto) ? pool.BuildFile(proto) : nullptr;
        if (built == nullptr) {
            std::fprintf(stderr, "the benchmark's schema does not build\n");
            std::abort();
        }
        // Copies from the built descriptor, not from proto, because there the type references are
        // resolved: the parser leaves the bare name Kind, the descriptor writes .big.Kind along
        // with the field's type.
        built->CopyTo(set.add_file());
    }
    return set.SerializeAsString();
}

// Owns one Lua state and closes it on destruction, so pass it by reference: a copy would close the
// same state again.
class Lua {
  public:
    Lua() : L(luaL_newstate()) {
        luaL_openlibs(L);
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        // The module's table ends up on top of the stack with package.loaded below it at -2.
        // Storing it there lets require in kSetup return it without searching for a file.
        lua_pushcfunction(L, luaopen_pb);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "pb");
        lua_pushcfunction(L, luaopen_cjson);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "cjson");
        lua_pop(L, 2);
        lua_pushstring(L, kSchema);
        lua_setglobal(L, "schema");
        const std::string set = DescriptorSet();
        // The serialized set is binary and can contain zero bytes, so its length is passed;
        // lua_pushstring would stop at the first zero.
        lua_pushlstring(L, set.data(), set.size());
        lua_setglobal(L, "set");
        // Runs last, since the script reads the modules and globals set above.
        if (luaL_dostring(L, kSetup) != 0) {
            std::fprintf(stderr, "setup failed: %s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
    ~Lua() { lua_close(L); }

    // Copies the bytes before popping, as Lua may free the string afterwards. The global must be a
    // string or a number; for other types lua_tolstring returns null.
    std::string Global(const char* name) {
        lua_getglobal(L, name);
        size_t size = 0;
        const char* data = lua_tolstring(L, -1, &size);
        std::string value(data, size);
        lua_pop(L, 1);
        return value;
    }

    lua_State* L;
};

// Built on first use. Run receives it as an argument, so the setup is over before its timed loop
// starts.
Lua& State() {
    static Lua lua;
    return lua;
}

// Loading clears every schema first, so it has a state of its own.
Lua& LoadState() {
    // Repetitions are interleaved, so PbEncode can run after PbLoad; in a shared state login.Reply
    // would be gone by then.
    static Lua lua;
    return lua;
}

// Both function and payload are names of Lua globals. The payload is not passed to the function;
// only its size is reported, as the bytes counter.
void Run(benchmark::State& state, const char* function, const char* payload, Lua& lua = State()) {
    lua_State* L = lua.L;
    for (auto _ : state) {
        // Fetched again in every iteration because lua_call removes the function from the stack.
        lua_getglobal(L, function);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_topointer(L, -1));
        lua_pop(L, 1);
    }
    // One item per call makes items_per_second the call rate, the figure main asks MedianRates
    // for.
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(lua.Global(payload).size());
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
void PbLoad(benchmark::State& state) {
    Run(state, "pb_load", "set", LoadState());
}
void PbLoadAndUse(benchmark::State& state) {
    Run(state, "pb_load_and_use", "set", LoadState());
}
void ProtobufParseSet(benchmark::State& state) {
    const std::string bytes = State().Global("set");
    for (auto _ : state) {
        // A new message each time, so its construction and destruction count towards the baseline.
        gp::FileDescriptorSet set;
        benchmark::DoNotOptimize(set.ParseFromString(bytes));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Gives all benchmarks the same settings, so that their medians rest on equally many repetitions.
#define PB_BENCHMARK(name) BENCHMARK(name)->MinTime(0.2)->Repetitions(7)->ReportAggregatesOnly(true)
PB_BENCHMARK(CjsonEncode);
PB_BENCHMARK(PbEncode);
PB_BENCHMARK(CjsonDecode);
PB_BENCHMARK(PbDecode);
PB_BENCHMARK(ProtobufParseSet);
PB_BENCHMARK(PbLoad);
PB_BENCHMARK(PbLoadAndUse);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, so the same flag given on the command line is parsed
    // later and wins. The vector points into interleave, which must outlive it.
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianRates reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const char* baseline) {
        const double rate = reporter.rates[name];
        const double base = reporter.rates[baseline];
        // Gives 0.0 unless both rates are positive, which also keeps a zero baseline out of the
        // division.
        return rate > 0 && base > 0 ? rate / base : 0.0;
    };
    std::printf("pb_codec encode: %.2fx cjson encode (goal >= 3.5)\n",
                ratio("PbEncode", "CjsonEncode"));
    std::printf("pb_codec decode: %.2fx cjson decode (goal >= 1.2)\n",
                ratio("PbDecode", "CjsonDecode"));
    // The baseline comes first here because times are the inverse of rates: 1000 parses per second
    // against 500 loads prints 2.00x the time.
    const double load = ratio("ProtobufParseSet", "PbLoad");
    std::printf("pb_codec load: %.2fx the time of a plain FileDescriptorSet parse (goal <= 2)\n",
                load);
    std::printf("pb_codec load and first use of every message: %.2fx the time of the parse\n",
                ratio("ProtobufParseSet", "PbLoadAndUse"));
    benchmark::Shutdown();
    return 0;
}
