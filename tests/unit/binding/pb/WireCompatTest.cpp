// Messages written by "pb" must read back with protoc and the other way round, over a
// schema that uses every scalar type, nested and repeated messages, packed and
// unpacked arrays, maps, enums, a oneof and groups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/unit/binding/pb/LuaState.h"

namespace {

namespace fs = std::filesystem;

// Both schema files share the package "wire" and are compiled by one protoc call, so their
// top-level names must not clash. Several fields differ on purpose. "plain_ints" turns off the
// packing that proto3 gives repeated scalars, and "maybe" is optional so that a zero written on
// purpose can be told from a missing value. In Edges every field is repeated, so one message can
// carry all the edge values of a type. Sign lists ZERO first because proto3 requires the first
// enum value to be 0.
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

enum Sign { ZERO = 0; NEG = -1; LOWEST = -2147483648; HIGHEST = 2147483647; }

// Every scalar type at its edges, and records long enough for two- and three-byte
// lengths.
message Edges {
  repeated double f_double = 1;
  repeated float f_float = 2;
  repeated int32 f_int32 = 3;
  repeated int64 f_int64 = 4;
  repeated uint32 f_uint32 = 5;
  repeated uint64 f_uint64 = 6;
  repeated sint32 f_sint32 = 7;
  repeated sint64 f_sint64 = 8;
  repeated fixed32 f_fixed32 = 9;
  repeated fixed64 f_fixed64 = 10;
  repeated sfixed32 f_sfixed32 = 11;
  repeated sfixed64 f_sfixed64 = 12;
  repeated bool f_bool = 13;
  repeated string f_string = 14;
  repeated bytes f_bytes = 15;
  repeated Sign f_enum = 16;
  repeated Edges nested = 17;
}
)";

// The proto2 half covers what proto3 lacks: required fields, explicit defaults and groups.
// Repeated scalars are unpacked here unless they ask for packing, the reverse of proto3, so
// "marks" and "packed_marks" cover both forms. A group declares a type and a field at once. Text
// form calls it "Extra", while the script tables below use the lower-case field name "extra".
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
  optional group Extra = 7 { optional int32 x = 8; }
  repeated group Entry = 9 { optional string key = 10; }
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

// Must describe the same message as kAllText, value for value, so change both together. 64-bit
// values that a double can't hold are strings: 9007199254740993 is 2^53 + 1 and as a number would
// round to 9007199254740992. That lower value is exact, so f_sfixed64 stays a number. "colors"
// mixes a name with a number, 2 being GREEN, to cover both ways of writing an enum. Lua escapes
// are decimal and protoc's are octal, so \195\169 here is \303\251 there.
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

// Per field: the values in protoc's text form and as the script writes them (and reads
// them back: 64-bit values beyond 2^53 as decimal text).
struct EdgeRow {
    // Field name in the Edges message, used unchanged in both the protoc text and the Lua table.
    const char* field;
    // List body that goes between square brackets in the text form.
    const char* text;
    // List body that goes between braces in the Lua table; its values must stand in the same order
    // as those in text, since elements are compared by index.
    const char* lua;
};

// Float rows give Lua the value after rounding to 32 bits, because it comes back widened to a
// double: 0.1 is read as 0.10000000149011612. Negative zero is computed as -1 / math.huge and NaN
// as 0 / 0. The values 127 and 128 sit on either side of the step from one to two varint bytes.
// Strings, bytes and nested records have no row here; the test that uses the table adds them
// itself.
const EdgeRow kEdgeRows[] = {
    {"f_double",
     "0, -0, 1.5, 1.7976931348623157e308, -2.2250738585072014e-308, 4.9406564584124654e-324, "
     "inf, -inf, nan",
     "0, -1 / math.huge, 1.5, 1.7976931348623157e308, -2.2250738585072014e-308, "
     "4.9406564584124654e-324, math.huge, -math.huge, 0 / 0"},
    {"f_float", "0, -0, 0.1, 3.4028234663852886e38, 1.1754943508222875e-38, 1.4e-45, inf, nan",
     "0, -1 / math.huge, 0.10000000149011612, 3.4028234663852886e38, 1.1754943508222875e-38, "
     "1.401298464324817e-45, math.huge, 0 / 0"},
    {"f_int32", "-2147483648, -1, 0, 127, 128, 2147483647",
     "-2147483648, -1, 0, 127, 128, 2147483647"},
    {"f_int64",
     "-9223372036854775808, -9007199254740993, -9007199254740992, -1, 0, 9007199254740993, "
     "9223372036854775807",
     "'-9223372036854775808', '-9007199254740993', -9007199254740992, -1, 0, "
     "'9007199254740993', '9223372036854775807'"},
    {"f_uint32", "0, 2147483648, 4294967295", "0, 2147483648, 4294967295"},
    {"f_uint64", "0, 9007199254740992, 9007199254740993, 9223372036854775808, 18446744073709551615",
     "0, 9007199254740992, '9007199254740993', '9223372036854775808', '18446744073709551615'"},
    {"f_sint32", "-2147483648, -1, 1, 2147483647", "-2147483648, -1, 1, 2147483647"},
    {"f_sint64", "-9223372036854775808, -1, 1, 9223372036854775807",
     "'-9223372036854775808', -1, 1, '9223372036854775807'"},
    {"f_fixed32", "0, 4294967295", "0, 4294967295"},
    {"f_fixed64", "0, 9223372036854775808, 18446744073709551615",
     "0, '9223372036854775808', '18446744073709551615'"},
    {"f_sfixed32", "-2147483648, -1, 2147483647", "-2147483648, -1, 2147483647"},
    {"f_sfixed64", "-9223372036854775808, -9007199254740992, 9223372036854775807",
     "'-9223372036854775808', -9007199254740992, '9223372036854775807'"},
    {"f_bool", "true, false", "true, false"},
    {"f_enum", "ZERO, NEG, LOWEST, HIGHEST", "'ZERO', 'NEG', 'LOWEST', 'HIGHEST'"},
};

// Gives each test a Lua state with both schemas loaded, and a protoc that works on the same schema
// files. Bytes and text pass to and from protoc through files in dir_, and to and from the scripts
// through Lua globals.
class WireCompat : public ::testing::Test {
  protected:
    // The order matters: protoc needs both schema files on disk, and pb needs the compiled
    // descriptor set before a script can encode or decode by type name.
    void SetUp() override {
        // One folder per test: tests of this suite may run in parallel processes.
        dir_ = ScratchDir(std::string("wire-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteFile(dir_ / "wire.proto", kWireProto);
        WriteFile(dir_ / "legacy.proto", kLegacyProto);
        // Needs protoc on the search path. A fatal failure here keeps the test body from running,
        // so no test goes on without its schema.
        ASSERT_EQ(Protoc("--descriptor_set_out=" + Path("set.pb") + " -I " + dir_.string() +
                         " wire.proto legacy.proto"),
                  0);
        lua_.SetString("set", ReadFile(dir_ / "set.pb"));
        lua_.Run("assert(pb.load(set))");
    }

    // The command goes through the shell, which is what makes the "<" and ">" redirections of the
    // callers work. Arguments are joined without quoting, so paths must not contain spaces or
    // shell characters. The result is a system status, which callers only compare with 0.
    static int Protoc(const std::string& arguments) {
        return std::system(("protoc " + arguments).c_str());
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // protoc --encode of text, as bytes.
    std::string ProtocEncode(const std::string& type, const std::string& text) {
        // The file names are fixed, so each call overwrites the input and output of the one
        // before. The bytes are returned by value, which lets a test make several calls in a row.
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
        // A refused message has already been recorded as a failure above. Returning nothing keeps
        // partial output from being compared as if it were a full message.
        return status == 0 ? ReadFile(dir_ / "out.txt") : std::string();
    }

    fs::path dir_;
    LuaState lua_;
};

// Compares messages as text printed by protoc and not as bytes, since two valid encodings may
// order fields or map entries differently.
TEST_F(WireCompat, PbEncodingDecodesWithProtoc) {
    // kAllText can't be the expected value itself, because protoc prints lists one element per
    // line and in its own layout. A trip through encode and decode yields the text in protoc's own
    // form.
    const std::string reference = ProtocDecode("wire.All", ProtocEncode("wire.All", kAllText));
    // Without this check, two failed decodes would both give an empty string and compare as equal.
    ASSERT_NE(reference, "");
    lua_.Run(kAllTable);
    lua_.Run("bytes = pb.encode('wire.All', all)");
    EXPECT_EQ(ProtocDecode("wire.All", lua_.GetString("bytes")), reference);

    // "level" is set to its declared default of 7 and must still be written, since proto2 tracks
    // whether a field is present. The empty table in "entry" must survive as an empty group. The
    // leading dot in '.wire.Legacy' marks a fully qualified name.
    lua_.Run(
        "legacy = pb.encode('.wire.Legacy', { id = 1, marks = { 1, 2 }, "
        "packed_marks = { 3, 4 }, kind = 'KIND_A', level = 7, extra = { x = -1 }, "
        "entry = { { key = 'a' }, {} } })");
    EXPECT_EQ(ProtocDecode("wire.Legacy", lua_.GetString("legacy")),
              "id: 1\nlevel: 7\nmarks: 1\nmarks: 2\npacked_marks: 3\npacked_marks: 4\n"
              "kind: KIND_A\nExtra {\n  x: -1\n}\nEntry {\n  key: \"a\"\n}\nEntry {\n}\n");
}

// The reverse direction: protoc writes and the scripts check each decoded value. Beyond the values
// it pins down their Lua types: 64-bit integers that a double can't hold arrive as decimal
// strings, smaller ones as numbers, and enums as names. The oneof adds a "choice" entry that names
// the member that is set, while the unset member stays nil instead of taking a default.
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

    // "name" and "kind" are left out although the schema gives them defaults, so the script can
    // check that decoding does not fill them in. The second Entry has no key and must still count
    // as an element.
    lua_.SetString("legacy", ProtocEncode("wire.Legacy",
                                          "id: 9 marks: 1 marks: 2 packed_marks: 3 "
                                          "Extra { x: 4 } Entry { key: \"k\" } Entry { }"));
    lua_.Run(R"(
        local m = pb.decode("wire.Legacy", legacy)
        assert(m.id == 9 and #m.marks == 2 and m.packed_marks[1] == 3)
        assert(m.extra.x == 4 and #m.entry == 2 and m.entry[1].key == "k" and m.entry[2].key == nil)
        assert(m.name == nil and m.kind == nil, "proto2 leaves missing fields out by default")
    )");
}

// Builds one message twice, as protoc text and as a Lua table, from the same rows. It then checks
// three paths: protoc's bytes read by pb, pb's bytes read by pb, and pb's bytes read by protoc.
TEST_F(WireCompat, EveryScalarAtItsEdgesRoundTripsWithProtoc) {
    std::string text;
    std::string table = "edges = {\n";
    // The f_bool row, for example, adds "f_bool: [true, false]" to the text and "f_bool = { true,
    // false }," to the table.
    for (const EdgeRow& row : kEdgeRows) {
        text += std::string(row.field) + ": [" + row.text + "]\n";
        table += std::string("  ") + row.field + " = { " + row.lua + " },\n";
    }
    // Strings: empty, UTF-8, and past one length byte; bytes: every byte value. Nested
    // records whose lengths take two and three bytes, one inside the other.
    std::string allBytes;
    for (int b = 0; b < 256; ++b) {
        char escaped[8];
        // Three octal digits each time, so byte 10 becomes \012 and can't run into the digits of a
        // following character. Backslash, digits and terminator take 5 of the 8 chars.
        std::snprintf(escaped, sizeof escaped, "\\%03o", b);
        allBytes += escaped;
    }
    // A length of 300 no longer fits the 7 bits of one varint byte and is written as AC 02.
    text += "f_string: [\"\", \"h\\303\\251\", \"" + std::string(300, 's') + "\"]\n";
    text += "f_bytes: [\"" + allBytes + "\"]\n";
    // Lengths above 16383 need three varint bytes, which the 20000 bytes pass. The inner record is
    // 20004 bytes long: one for the tag, three for the length, then the data. The 200-character
    // string needs a two-byte length.
    text += "nested { f_string: \"" + std::string(200, 'b') + "\" nested { f_bytes: \"" +
            std::string(20000, 'x') + "\" } }\n";
    // Also closes the "edges" table that was opened before the loop, so it has to be appended
    // last.
    table += R"(  f_string = { "", "h\195\169", string.rep("s", 300) },
  f_bytes = { (function() local t = {} for b = 0, 255 do t[#t + 1] = string.char(b) end
                          return table.concat(t) end)() },
  nested = { { f_string = { string.rep("b", 200) },
               nested = { { f_bytes = { string.rep("x", 20000) } } } } },
})";

    const std::string reference = ProtocEncode("wire.Edges", text);
    ASSERT_NE(reference, "");
    lua_.Run(table);
    // The comparison script walks the expected table, so fields that only the decoded message has
    // are not looked at. NaN is recognised by being unequal to itself. Zeros are told apart by
    // dividing 1 by them, which gives infinities of opposite sign for 0 and -0.
    lua_.SetString("reference", reference);
    // protoc's bytes read as the table, zeros with their sign and NaN as NaN.
    lua_.Run(R"(
        local function like(want, got, path)
          if type(want) == "table" then
            assert(type(got) == "table", path .. ": table expected")
            if #want > 0 then assert(#got == #want, path .. ": " .. #got .. " elements") end
            for k, v in pairs(want) do like(v, got[k], path .. "." .. tostring(k)) end
          elseif want ~= want then
            assert(got ~= got, path .. ": NaN expected, got " .. tostring(got))
          elseif want == 0 and type(got) == "number" then
            assert(got == 0 and 1 / got == 1 / want, path .. ": " .. tostring(got))
          else
            assert(want == got, path .. ": " .. tostring(want) .. " expected, got " .. tostring(got))
          end
        end
        like(edges, pb.decode("wire.Edges", reference), "edges")
        like(edges, pb.decode("wire.Edges", pb.encode("wire.Edges", edges)), "round trip")
        ours = pb.encode("wire.Edges", edges)
    )");
    // What pb writes, protoc reads as the same message.
    EXPECT_EQ(ProtocDecode("wire.Edges", lua_.GetString("ours")),
              ProtocDecode("wire.Edges", reference));
}

// A tag is the field number shifted left by 3 plus the wire type. Packed field 18 gives 18 * 8 + 2
// = 146, written 92 01, then the length 02 and both values. Unpacked field 19 gives 19 * 8 + 0 =
// 152, written 98 01, and repeats that tag before each value. The read half swaps the forms: 90 01
// is field 18 unpacked and 9A 01 is field 19 packed.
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
