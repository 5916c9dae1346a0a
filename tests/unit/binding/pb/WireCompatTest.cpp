// Messages written by "pb" must read back with protoc and the other way round, over a
// schema that uses every scalar type, nested and repeated messages, packed and
// unpacked arrays, maps, enums and a oneof.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/unit/binding/pb/LuaState.h"

namespace {

namespace fs = std::filesystem;

const char* kWireProto = R"(syntax = "proto3";
package wire;

enum Color { COLOR_NONE = 0; RED = 1; GREEN = 2; BLUE = 3; }

message Item {
  int32 id = 1;
  string name = 2;
}

message All {
  double f_double = 1;
  float f_float = 2;
  int32 f_int32 = 3;
  int64 f_int64 = 4;
  uint32 f_uint32 = 5;
  uint64 f_uint64 = 6;
  sint32 f_sint32 = 7;
  sint64 f_sint64 = 8;
  fixed32 f_fixed32 = 9;
  fixed64 f_fixed64 = 10;
  sfixed32 f_sfixed32 = 11;
  sfixed64 f_sfixed64 = 12;
  bool f_bool = 13;
  string f_string = 14;
  bytes f_bytes = 15;
  Color color = 16;
  Item item = 17;
  repeated int32 packed_ints = 18;
  repeated int32 plain_ints = 19 [packed = false];
  repeated Item items = 20;
  repeated Color colors = 21;
  map<string, int32> scores = 22;
  map<int64, Item> by_id = 23;
  oneof choice {
    string text = 24;
    Item picked = 25;
  }
  repeated string tags = 26;
  optional int32 maybe = 27;
}
)";

const char* kLegacyProto = R"(syntax = "proto2";
package wire;

message Legacy {
  enum Kind { KIND_A = 1; KIND_B = 2; }
  required int32 id = 1;
  optional string name = 2 [default = "anon"];
  optional int32 level = 3 [default = 7];
  repeated int32 marks = 4;
  repeated int32 packed_marks = 5 [packed = true];
  optional Kind kind = 6 [default = KIND_B];
}
)";

// The message both sides write, in protoc's text form and as a script table.
const char* kAllText = R"(f_double: -2.25
f_float: 1.5
f_int32: -7
f_int64: -9223372036854775808
f_uint32: 4294967295
f_uint64: 18446744073709551615
f_sint32: -2147483648
f_sint64: -1234567890123
f_fixed32: 4000000000
f_fixed64: 9007199254740993
f_sfixed32: -5
f_sfixed64: 9007199254740992
f_bool: true
f_string: "h\303\251llo"
f_bytes: "\000\001\377"
color: BLUE
item { id: 1 name: "sword" }
packed_ints: [1, -2, 300]
plain_ints: [4, 5]
items { id: 2 name: "shield" }
items { id: 3 }
colors: [RED, GREEN]
scores { key: "a" value: 1 }
scores { key: "b" value: -1 }
by_id { key: 9007199254740993 value { id: 4 } }
picked { id: 5 }
tags: ["x", ""]
maybe: 0
)";

const char* kAllTable = R"(all = {
  f_double = -2.25, f_float = 1.5, f_int32 = -7, f_int64 = "-9223372036854775808",
  f_uint32 = 4294967295, f_uint64 = "18446744073709551615", f_sint32 = -2147483648,
  f_sint64 = -1234567890123, f_fixed32 = 4000000000, f_fixed64 = "9007199254740993",
  f_sfixed32 = -5, f_sfixed64 = 9007199254740992, f_bool = true, f_string = "h\195\169llo",
  f_bytes = "\0\1\255", color = "BLUE", item = { id = 1, name = "sword" },
  packed_ints = { 1, -2, 300 }, plain_ints = { 4, 5 },
  items = { { id = 2, name = "shield" }, { id = 3 } }, colors = { "RED", 2 },
  scores = { a = 1, b = -1 }, by_id = { ["9007199254740993"] = { id = 4 } },
  picked = { id = 5 }, tags = { "x", "" }, maybe = 0,
})";

class WireCompat : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per test: tests of this suite may run in parallel processes.
        dir_ = ScratchDir(std::string("wire-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteFile(dir_ / "wire.proto", kWireProto);
        WriteFile(dir_ / "legacy.proto", kLegacyProto);
        ASSERT_EQ(Protoc("--descriptor_set_out=" + Path("set.pb") + " -I " + dir_.string() +
                         " wire.proto legacy.proto"),
                  0);
        lua_.SetString("set", ReadFile(dir_ / "set.pb"));
        lua_.Run("assert(pb.load(set))");
    }

    static int Protoc(const std::string& arguments) {
        return std::system(("protoc " + arguments).c_str());
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // protoc --encode of text, as bytes.
    std::string ProtocEncode(const std::string& type, const std::string& text) {
        WriteFile(dir_ / "in.txt", text);
        EXPECT_EQ(Protoc("--encode=" + type + " -I " + dir_.string() +
                         " wire.proto legacy.proto < " + Path("in.txt") + " > " + Path("out.bin")),
                  0);
        return ReadFile(dir_ / "out.bin");
    }

    // protoc --decode of bytes, as text; empty when protoc refuses them.
    std::string ProtocDecode(const std::string& type, const std::string& bytes) {
        WriteFile(dir_ / "in.bin", bytes);
        int status =
            Protoc("--decode=" + type + " -I " + dir_.string() + " wire.proto legacy.proto < " +
                   Path("in.bin") + " > " + Path("out.txt"));
        EXPECT_EQ(status, 0);
        return status == 0 ? ReadFile(dir_ / "out.txt") : std::string();
    }

    fs::path dir_;
    LuaState lua_;
};

TEST_F(WireCompat, PbEncodingDecodesWithProtoc) {
    const std::string reference = ProtocDecode("wire.All", ProtocEncode("wire.All", kAllText));
    ASSERT_NE(reference, "");
    lua_.Run(kAllTable);
    lua_.Run("bytes = pb.encode('wire.All', all)");
    EXPECT_EQ(ProtocDecode("wire.All", lua_.GetString("bytes")), reference);

    lua_.Run(
        "legacy = pb.encode('.wire.Legacy', { id = 1, marks = { 1, 2 }, "
        "packed_marks = { 3, 4 }, kind = 'KIND_A', level = 7 })");
    EXPECT_EQ(ProtocDecode("wire.Legacy", lua_.GetString("legacy")),
              "id: 1\nlevel: 7\nmarks: 1\nmarks: 2\npacked_marks: 3\npacked_marks: 4\n"
              "kind: KIND_A\n");
}

TEST_F(WireCompat, ProtocEncodingDecodesWithPb) {
    lua_.SetString("bytes", ProtocEncode("wire.All", kAllText));
    lua_.Run(R"(
        local m = pb.decode("wire.All", bytes)
        assert(m.f_double == -2.25 and m.f_float == 1.5 and m.f_int32 == -7)
        assert(m.f_int64 == "-9223372036854775808", m.f_int64)
        assert(m.f_uint32 == 4294967295)
        assert(m.f_uint64 == "18446744073709551615", m.f_uint64)
        assert(m.f_sint32 == -2147483648 and m.f_sint64 == -1234567890123)
        assert(m.f_fixed32 == 4000000000 and m.f_fixed64 == "9007199254740993")
        assert(m.f_sfixed32 == -5 and m.f_sfixed64 == 9007199254740992)
        assert(m.f_bool == true and m.f_string == "h\195\169llo" and m.f_bytes == "\0\1\255")
        assert(m.color == "BLUE" and m.item.id == 1 and m.item.name == "sword")
        assert(#m.packed_ints == 3 and m.packed_ints[2] == -2 and m.packed_ints[3] == 300)
        assert(#m.plain_ints == 2 and m.plain_ints[2] == 5)
        assert(#m.items == 2 and m.items[1].name == "shield" and m.items[2].id == 3)
        assert(m.items[2].name == "", "proto3 defaults fill missing scalars")
        assert(m.colors[1] == "RED" and m.colors[2] == "GREEN")
        assert(m.scores.a == 1 and m.scores.b == -1)
        assert(m.by_id["9007199254740993"].id == 4)
        assert(m.picked.id == 5 and m.text == nil and m.choice == "picked")
        assert(#m.tags == 2 and m.tags[1] == "x" and m.tags[2] == "")
        assert(m.maybe == 0, "a present optional zero is kept")
    )");

    lua_.SetString("legacy",
                   ProtocEncode("wire.Legacy", "id: 9 marks: 1 marks: 2 packed_marks: 3"));
    lua_.Run(R"(
        local m = pb.decode("wire.Legacy", legacy)
        assert(m.id == 9 and #m.marks == 2 and m.packed_marks[1] == 3)
        assert(m.name == nil and m.kind == nil, "proto2 leaves missing fields out by default")
    )");
}

TEST_F(WireCompat, PackedAndUnpackedArraysOnTheWire) {
    // Field 18 is packed (proto3 default), field 19 is declared unpacked.
    EXPECT_EQ(lua_.Eval("pb.tohex(pb.encode('wire.All', { packed_ints = { 1, 2 }, "
                        "plain_ints = { 4, 5 } }))"),
              "92 01 02 01 02 98 01 04 98 01 05");
    // Readers accept either form for any repeated scalar.
    lua_.Run(R"(
        local m = pb.decode("wire.All", pb.fromhex("90 01 07 90 01 08 9A 01 02 04 05"))
        assert(m.packed_ints[1] == 7 and m.packed_ints[2] == 8)
        assert(m.plain_ints[1] == 4 and m.plain_ints[2] == 5)
    )");
}

}  // namespace
