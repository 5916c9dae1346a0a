// The kept corpus of malformed inputs (corpus/: wire data, descriptor sets, schema
// text), each a case that once needed care, replayed as is and under deterministic
// mutations: every input is either taken or refused with an error, never a crash, a
// hang or a C stack overflow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "tests/unit/binding/pb/LuaState.h"

namespace {

namespace fs = std::filesystem;

// Replays corpus files against the pb module and requires that each input is taken or cleanly
// refused. Corpus reads one directory into sorted name and content pairs, and Mutations derives
// damaged variants from a seed. Wire data and descriptor sets run both as stored and mutated,
// while schema texts run only as stored. The Lua function check needs fz.All, so the schema has to
// be loaded before the first check(input).
const char* kSchema = R"(syntax = "proto3";
package fz;
message All {
  string name = 1;
  int32 a = 2;
  int64 b = 3;
  repeated int32 nums = 4;
  All self = 5;
  repeated fixed32 fixed = 6;
  map<string, int32> m = 8;
  oneof o { string s = 9; int32 i = 10; }
  repeated All list = 11;
  sint64 z = 12;
  double d = 13;
}
)";

// Decodes `input`: it either raises a decode error, or decodes to a table that encodes
// and decodes back to the same table.
const char* kCheck = R"(
function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
function check(input)
  local ok, t = pcall(pb.decode, "fz.All", input)
  if not ok then
    assert(t:find("^pb.decode: "), t)
    return
  end
  local back = pb.decode("fz.All", pb.encode("fz.All", t))
  assert(same(t, back), "decoded data does not survive a round trip")
end
)";

// The first half of each pair is the file name. It labels failures and, for schemas, also selects
// the stricter "deep-" expectation.
std::vector<std::pair<std::string, std::string>> Corpus(const std::string& kind) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_SOURCE_DIR) /
                                                    "tests/unit/binding/pb/corpus" / kind)) {
        files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
    }
    // Directory iteration order is unspecified, and the callers hand out seeds by position.
    // Sorting gives a file the same seed on each run; adding a file shifts the seeds of those
    // sorted after it.
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty()) << kind;
    return files;
}

// Byte flips, cuts and insertions, from a fixed seed.
std::vector<std::string> Mutations(const std::string& input, unsigned seed, int count) {
    // One generator serves the whole list, so mutant i depends on the draws made for those before
    // it. To reproduce a single mutant, generate the list from its start.
    std::mt19937 random(seed);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string m = input;
        // Gives an index from 0 to size - 1, or 0 for an empty string, which avoids a modulo by
        // zero. With 5 bytes, cuts leave 0 to 4 bytes and insertions land before an existing byte.
        const auto at = [&] { return m.empty() ? size_t{0} : random() % m.size(); };
        switch (random() % 3) {
            case 0:
                if (!m.empty()) {
                    m[at()] = static_cast<char>(random());
                }
                break;
            case 1:
                m.resize(at());
                break;
            default:
                m.insert(at(), 1, static_cast<char>(random()));
                break;
        }
        out.push_back(std::move(m));
    }
    return out;
}

TEST(PbFuzzCorpus, WireDataIsDecodedOrRefused) {
    LuaState lua;
    lua.LoadProto(kSchema, "fz.proto");
    lua.Run(kCheck);
    // The first sorted file is mutated with seed 1, the next with seed 2, and so on.
    unsigned seed = 1;
    for (const auto& [name, data] : Corpus("data")) {
        lua.SetString("input", data);
        lua.Run("check(input)");
        for (const std::string& mutated : Mutations(data, seed++, 300)) {
            lua.SetString("input", mutated);
            EXPECT_EQ(lua.Try("check(input)"), "") << name;
        }
    }
}

TEST(PbFuzzCorpus, DescriptorsLoadOrAreRefusedAndTheirTypesStaySafeToUse) {
    unsigned seed = 100;
    for (const auto& [name, data] : Corpus("descriptors")) {
        std::vector<std::string> inputs = Mutations(data, seed++, 100);
        // The stored file goes in front of its 100 mutants, so 101 inputs pass through the same
        // script.
        inputs.insert(inputs.begin(), data);
        for (const std::string& input : inputs) {
            // A new state per input keeps the types loaded by one descriptor set out of the next
            // one's pb.types() walk.
            LuaState lua;
            lua.SetString("set", input);
            // Whatever loads can be listed, described, encoded and decoded.
            EXPECT_EQ(lua.Try(R"(
                local ok, n, err = pb.load(set)
                assert(type(ok) == "boolean" and type(n) == "number")
                if not ok then assert(type(err) == "string") return end
                for full, _, kind in pb.types() do
                  for _ in pb.fields(full) do end
                  if kind ~= "enum" then
                    pcall(pb.decode, full, "")
                    pcall(pb.decode, full, "\8\1\18\0\26\2\8\1")
                    pcall(pb.encode, full, { a = 1, me = { me = {} }, m = { k = 1 } })
                    pcall(pb.defaults, full)
                  end
                end
            )"),
                      "")
                << name;
        }
    }
}

TEST(PbFuzzCorpus, SchemaTextLoadsOrIsRefused) {
    for (const auto& [name, text] : Corpus("schemas")) {
        LuaState lua;
        lua.SetString("text", text);
        lua.SetString("name", name);
        lua.Run(R"(
            ok, err = pb.loadproto(text, name)
            assert(ok or type(err) == "string")
        )");
        // Only the "deep-" files have a fixed outcome. ok and err are globals in the script above
        // because Eval reads them from a separate chunk, where locals would be gone.
        if (name.starts_with("deep-")) {
            EXPECT_EQ(lua.Eval("ok"), "false") << name;
            EXPECT_NE(lua.Eval("err").find("nested deeper than 100 levels"), std::string::npos)
                << name << ": " << lua.Eval("err");
        }
    }
}

}  // namespace
