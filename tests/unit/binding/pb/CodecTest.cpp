// Encoding and decoding between script tables and messages: value kinds and how they
// convert, 64-bit integers, enums, defaults and their options, oneofs, and refusal of
// bad input.
#include <gtest/gtest.h>

#include "tests/unit/binding/pb/LuaState.h"

namespace {

// The field numbers matter beyond this schema, because several tests spell out wire bytes by hand.
// A tag is the number times 8 plus the wire type: coins = 9 as a varint gives 72, hex 48, and
// party = 14 as length-delimited gives 114, hex 72. Renumbering a field means recomputing those
// bytes. Hero contains itself through party, which the nesting tests rely on.
const char* kGame = R"(syntax = "proto3";
package game;

enum Job { JOB_NONE = 0; WARRIOR = 1; MAGE = 2; }

message Stats {
  int32 hp = 1;
  int32 mp = 2;
}

message Hero {
  string name = 1;
  int64 gold = 2;
  uint64 uid = 3;
  Job job = 4;
  Stats stats = 5;
  repeated int32 marks = 6;
  map<string, Stats> gear = 7;
  map<int32, string> slots = 8;
  oneof reward {
    int32 coins = 9;
    string title = 10;
  }
  bool online = 11;
  float speed = 12;
  bytes blob = 13;
  repeated Hero party = 14;
  uint32 level = 15;
}
)";

// The proto2 counterpart, for what proto3 cannot express: declared defaults, enums without a zero
// value and two names for one number. plain has no declared default on purpose, to contrast with
// volume and lang. The raw string passes the octal escapes in magic to the schema parser
// unchanged, where they mean bytes 1 and 255. Although id is required, some tests encode a Config
// without it and expect that to work.
const char* kOld = R"(syntax = "proto2";
package old;

enum Rank { LOW = 1; MID = 2; HIGH = 3; }
enum Alias { option allow_alias = true; FIRST = 1; SECOND = 1; OTHER = 2; }

message Config {
  optional int32 volume = 1 [default = 5];
  optional string lang = 2 [default = "zh"];
  optional int32 plain = 3;
  required int32 id = 4;
  repeated int32 list = 5;
  repeated Rank ranks = 6;
  optional Alias alias = 7;
  optional bytes magic = 8 [default = "\001\377"];
  optional Config child = 9;
}
)";

// Deep equality for plain data tables, available to every snippet.
const char* kHelpers = R"(
function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end
function roundtrip(t, v) return pb.decode(t, pb.encode(t, v)) end
)";

// The test framework builds a new fixture object for each test, so each one starts with its own
// lua_ member and loads the schemas again.
class Codec : public ::testing::Test {
  protected:
    void SetUp() override {
        // The helpers are globals because each Run call is a chunk of its own and would not see
        // another chunk's locals. same walks both tables, so an extra key on either side counts as
        // a difference.
        lua_.Run(kHelpers);
        // Both schemas share one state; their packages, game and old, keep the type names apart.
        lua_.LoadProto(kGame, "game.proto");
        lua_.LoadProto(kOld, "old.proto");
    }
    LuaState lua_;
};

// Covers scalars, nested messages, both map key kinds, a oneof and recursion in one message. The
// numbers are picked to survive exactly: 1.25 is exact as a float, 123456789012 needs more than 32
// bits but is exact as a double, and 4294967295 is the largest uint32.
TEST_F(Codec, RoundTripKeepsEveryKindOfValue) {
    // The gear entries spell out their zeros because decoding fills in proto3 defaults, and same
    // would report an added mp = 0 as a difference. For the same reason party is checked field by
    // field: the nested Hero comes back with empty tables for marks, gear and slots that the input
    // does not have.
    lua_.Run(R"(
        local hero = {
          name = "Ayla", gold = 123456789012, uid = 42, job = "MAGE", online = true,
          speed = 1.25, blob = "\0\1\2", level = 4294967295,
          stats = { hp = 100, mp = -1 }, marks = { 3, 1, 2 },
          gear = { sword = { hp = 5, mp = 0 }, shield = { hp = 0, mp = 9 } },
          slots = { [1] = "head", [-2] = "feet" },
          coins = 50, reward = "coins",
          party = { { name = "Bo", gold = 0, uid = 0, job = "WARRIOR", online = false,
                      speed = 0, blob = "", level = 0, coins = 1, reward = "coins" } },
        }
        local back = roundtrip("game.Hero", hero)
        assert(same(back.gear, hero.gear), "map of messages")
        assert(same(back.slots, hero.slots), "map with integer keys")
        assert(back.party[1].name == "Bo" and back.party[1].job == "WARRIOR")
        for _, key in ipairs({ "name", "gold", "uid", "job", "online", "speed", "blob",
                               "level", "coins", "reward" }) do
          assert(back[key] == hero[key], key)
        end
        assert(same(back.marks, hero.marks) and same(back.stats, hero.stats))
    )");
}

// A Lua number is a double, which holds each integer exactly up to 2^53 = 9007199254740992. That
// value still reads back as a number, while 9007199254740993 must come back as text or it would
// silently turn into its neighbour.
TEST_F(Codec, SixtyFourBitIntegersAreNumbersOnlyWhenExact) {
    // With int64_as_string the text carries a leading #, but values that fit a double stay numbers
    // even then. The option is switched back before the asserts, as the next case's first decode
    // expects the default form. Re-encoding therefore happens in number mode, which shows that #
    // text is accepted whatever the option says.
    lua_.Run(R"(
        local cases = {
          -- written value, read back by default, read back with int64_as_string
          { 0, 0, 0 },
          { 9007199254740992, 9007199254740992, 9007199254740992 },
          { -9007199254740992, -9007199254740992, -9007199254740992 },
          { "9007199254740993", "9007199254740993", "#9007199254740993" },
          { "-9223372036854775808", "-9223372036854775808", "#-9223372036854775808" },
          { "9223372036854775807", "9223372036854775807", "#9223372036854775807" },
          { "#-9007199254740993", "-9007199254740993", "#-9007199254740993" },
          { "#77", 77, 77 },
          { "0x10", 16, 16 },
          { "-0x10", -16, -16 },
        }
        for i, c in ipairs(cases) do
          local data = pb.encode("game.Hero", { gold = c[1] })
          local got = pb.decode("game.Hero", data).gold
          assert(got == c[2], i .. ": " .. tostring(got))
          pb.option("int64_as_string")
          got = pb.decode("game.Hero", data).gold
          pb.option("int64_as_number")
          assert(got == c[3], i .. ": " .. tostring(got))
          -- what decoding gives, encoding takes back
          assert(pb.encode("game.Hero", { gold = got }) == data, i)
        end
        local max = pb.encode("game.Hero", { uid = "18446744073709551615" })
        assert(pb.decode("game.Hero", max).uid == "18446744073709551615")
        pb.option("int64_as_string")
        assert(pb.decode("game.Hero", max).uid == "#18446744073709551615")
        pb.option("int64_as_number")
    )");
}

// Checks the three forms an enum value can take when written and the two in which it can be read.
// Numbers are cut towards zero, so 2.7 writes 2, which is MAGE.
TEST_F(Codec, EnumsByNameOrNumber) {
    // Numbers outside the enum pass through in both directions: ranks { 3, 9, "LOW", -4 } reads
    // back as "HIGH", 9, "LOW", -4, each in its place. The enum option also governs filled-in
    // defaults, so decoding empty data gives 0 under enum_as_value and "JOB_NONE" under
    // enum_as_name.
    lua_.Run(R"(
        -- names, numbers and integer text all write the same value
        local two = pb.encode("game.Hero", { job = "MAGE" })
        for _, v in ipairs({ 2, 2.7, "2", "#2", "0x2" }) do
          assert(pb.encode("game.Hero", { job = v }) == two, tostring(v))
        end
        assert(roundtrip("game.Hero", { job = "WARRIOR" }).job == "WARRIOR")
        -- a number without a name decodes as the number, in repeated enums too, in order
        assert(roundtrip("game.Hero", { job = 7 }).job == 7)
        local c = pb.decode("old.Config", pb.encode("old.Config", { ranks = { 3, 9, "LOW", -4 } }))
        assert(same(c.ranks, { "HIGH", 9, "LOW", -4 }), table.concat(c.ranks, ","))
        -- aliases: the name declared last
        assert(roundtrip("old.Config", { alias = "FIRST" }).alias == "SECOND")
        assert(pb.enum("old.Alias", 1) == "SECOND" and pb.enum("old.Alias", "FIRST") == 1)
        pb.option("enum_as_value")
        assert(roundtrip("game.Hero", { job = "MAGE" }).job == 2)
        assert(pb.decode("game.Hero", "").job == 0)
        pb.option("enum_as_name")
        assert(pb.decode("game.Hero", "").job == "JOB_NONE")
    )");
}

// Out-of-range integers wrap to the field's width instead of raising. In int32, 4294967295 is 2^32
// - 1 and reads as -1, and 4294967298 is 2^32 + 2 and reads as 2. In uint32, -1 becomes
// 4294967295. Fractions are cut towards zero, so 1.9 and -1.9 give 1 and -1.
TEST_F(Codec, NumbersConvertAsTheFieldsWidthTakesThem) {
    // 2^64 + 2^12 is the next double above 2^64, so its remainder 4096 shows that the wrap works
    // on the exact value. For speed, 3.40282347e38 lies just above the largest float yet rounds
    // back to it, while 3.4028236e38 is past the halfway point and becomes infinity. A dotted
    // field name is split into outer and inner; for a name without a dot the match gives nil, and
    // the value is set on Hero directly.
    lua_.Run(R"(
        local cases = {
          -- field, written value, read back
          { "stats.hp", "12", 12 },
          { "stats.hp", 1.9, 1 },
          { "stats.hp", -1.9, -1 },
          { "stats.hp", 4294967295, -1 },
          { "stats.hp", 2147483648, -2147483648 },
          { "stats.hp", "4294967298", 2 },
          { "stats.hp", "1e3", 1000 },
          { "level", -1, 4294967295 },
          { "level", 4294967296, 0 },
          { "uid", -1, "18446744073709551615" },
          { "uid", "-2", "18446744073709551614" },
          { "gold", 2^63, "-9223372036854775808" },
          { "gold", 2^64 + 2^12, 4096 },
          { "gold", "18446744073709551615", -1 },
          { "online", 1, true },
          { "online", 0, false },
          { "speed", "0.5", 0.5 },
          { "name", 12345, "12345" },
          { "blob", -1.5, "-1.5" },
          { "speed", 1e300, math.huge },
          -- the largest float as printed with nine digits rounds back to it
          { "speed", -3.40282347e38, -3.4028234663852886e38 },
          { "speed", 3.4028236e38, math.huge },
        }
        for i, c in ipairs(cases) do
          local outer, inner = c[1]:match("^(%w+)%.(%w+)$")
          local t = outer and { [outer] = { [inner] = c[2] } } or { [c[1]] = c[2] }
          local back = roundtrip("game.Hero", t)
          local got = outer and back[outer][inner] or back[c[1]]
          assert(got == c[3], i .. ": " .. tostring(got))
        end
    )");
}

// Lua may report 4 as the length of { 1, 2, nil, 4 }, so an encoder trusting # would run into the
// hole. Stopping at the first nil gives { 1, 2 }, and { nil, 2 } gives an empty array.
TEST_F(Codec, ArraysEndAtTheFirstNilAndNumericMapKeysAreText) {
    // party is filled through pairs, which skips nils but keeps the indices, so it has the same
    // holes as marks and tests the unpacked path with the same shape. The map needs two numeric
    // keys: converting a key to a string in place during a Lua table walk can confuse the step to
    // the next key, and the second entry would then be lost.
    lua_.Run(R"(
        -- packed scalars, unpacked messages; a hole ends the array whatever # says
        local cases = {
          { { 1, 2, nil, 4 }, { 1, 2 } },
          { { nil, 2 }, {} },
          { { [1] = 5, [3] = 6 }, { 5 } },
        }
        for i, c in ipairs(cases) do
          local party = {}
          for k, v in pairs(c[1]) do party[k] = { level = v } end
          local h = roundtrip("game.Hero", { marks = c[1], party = party })
          assert(same(h.marks, c[2]), i .. ": " .. table.concat(h.marks, ","))
          assert(#h.party == #c[2], i)
        end
        -- a number as a string map key is written as its text, and the walk goes on
        local h = roundtrip("game.Hero", { gear = { [7] = { hp = 1 }, [8] = { hp = 2 } } })
        assert(h.gear["7"].hp == 1 and h.gear["8"].hp == 2)
    )");
}

// Goes through the default modes one after another. An option stays in force until another
// replaces it, so the order of the blocks is part of the test, and auto_default_values is set
// again before the last checks. Nested messages and oneof members are not filled in: stats, coins
// and reward stay nil for empty data.
TEST_F(Codec, DefaultValueOptions) {
    // Under no_default_values, stats = {} still arrives as a table, because the record itself was
    // on the wire, so h.stats.hp can be indexed and is nil. Under use_default_metatable the fields
    // are not stored in the result, as rawget shows, but are found through a metatable that is its
    // own __index and is shared by all Hero results compared here. decode_default_array is a
    // separate switch: it gives empty arrays and maps even while no_default_values keeps the rest
    // out.
    lua_.Run(R"(
        -- by default proto3 messages get their defaults and proto2 messages do not
        local h = pb.decode("game.Hero", "")
        assert(h.name == "" and h.gold == 0 and h.online == false and h.job == "JOB_NONE")
        assert(h.stats == nil and h.coins == nil and h.reward == nil)
        local c = pb.decode("old.Config", pb.encode("old.Config", { id = 1 }))
        assert(c.id == 1 and c.volume == nil and c.lang == nil and c.list == nil)

        pb.option("use_default_values")
        c = pb.decode("old.Config", pb.encode("old.Config", { id = 1 }))
        assert(c.volume == 5 and c.lang == "zh" and c.magic == "\1\255", "explicit proto2 defaults")
        assert(c.plain == nil, "a proto2 field without a declared default stays out")

        pb.option("no_default_values")
        h = pb.decode("game.Hero", pb.encode("game.Hero", { stats = {} }))
        assert(h.name == nil and h.gold == nil and h.stats.hp == nil and h.marks == nil)

        pb.option("use_default_metatable")
        h = pb.decode("game.Hero", pb.encode("game.Hero", { stats = { mp = 3 } }))
        assert(rawget(h, "name") == nil and h.name == "" and h.stats.hp == 0 and h.stats.mp == 3)
        assert(getmetatable(h) == getmetatable(pb.decode("game.Hero", "")), "shared")
        assert(getmetatable(h) == pb.defaults("game.Hero"), "the defaults table itself")
        assert(pb.defaults("game.Hero").__index == pb.defaults("game.Hero"))

        pb.option("no_default_values")
        pb.option("decode_default_array")
        h = pb.decode("game.Hero", "")
        assert(type(h.marks) == "table" and #h.marks == 0 and next(h.gear) == nil)
        pb.option("no_decode_default_array")
        assert(pb.decode("game.Hero", "").marks == nil)
        pb.option("auto_default_values")

        local d = pb.defaults("old.Config")
        assert(d.volume == 5 and d.lang == "zh" and d.plain == nil and d.list == nil)
        assert(pb.defaults("game.Stats").hp == 0)

        local ok, err = pcall(pb.option, "fast_mode")
        assert(not ok and err:find("unknown option 'fast_mode'", 1, true), err)
    )");
}

// Repeated and map fields follow the default mode much as scalars do, with one contrast to
// declared proto2 defaults: use_default_values gives old.Config an empty list, although list
// declares no default.
TEST_F(Codec, MissingRepeatedAndMapFieldsDecodeAsEmptyTables) {
    // The data is encoded once, before an option is changed, so the cases of a schema decode the
    // same bytes. Each message carries a nested one of its own type, which shows that the mode
    // reaches below the top level. The second assert is needed because the first would also accept
    // a table with entries where nil is expected.
    lua_.Run(R"(
        -- option, schema type, whether missing arrays and maps are empty tables
        local cases = {
          { "auto_default_values", "game.Hero", true },
          { "use_default_values", "game.Hero", true },
          { "use_default_metatable", "game.Hero", true },
          { "no_default_values", "game.Hero", false },
          { "auto_default_values", "old.Config", false },
          { "use_default_values", "old.Config", true },
          { "use_default_metatable", "old.Config", true },
        }
        local data = {
          ["game.Hero"] = pb.encode("game.Hero", { party = { { name = "a" } } }),
          ["old.Config"] = pb.encode("old.Config", { id = 1, child = { id = 2 } }),
        }
        for i, c in ipairs(cases) do
          pb.option(c[1])
          local t = pb.decode(c[2], data[c[2]])
          -- the top level and a nested message alike
          local inner = c[2] == "game.Hero" and t.party[1] or t.child
          for _, m in ipairs({ t, inner }) do
            local arrays = c[2] == "game.Hero" and { "marks", "gear", "slots" }
                           or { "list", "ranks" }
            for _, name in ipairs(arrays) do
              local a = m[name]
              assert((type(a) == "table" and next(a) == nil) == c[3], i .. " " .. name)
              assert(c[3] or a == nil, i .. " " .. name)
            end
          end
        end
        pb.option("auto_default_values")
    )");
}

// At most one member of a oneof may be set after decoding, and the oneof's own name, reward, tells
// which. When a second member arrives, the first has to be taken out of the table again.
TEST_F(Codec, OneofMembers) {
    // coins = 0 still comes back with reward == "coins", so a zero in a oneof counts as set. In
    // the hex, 48 01 is field 9 as a varint and 52 01 78 is field 10 with the one byte "x"; the
    // exact text also pins coins before title. Decoding the same records in reverse order makes
    // coins win, which proves that position decides, not the field number.
    lua_.Run(R"(
        local h = roundtrip("game.Hero", { title = "Hero of Time" })
        assert(h.title == "Hero of Time" and h.coins == nil and h.reward == "title")
        -- the member's name under the oneof's name is informational on encode
        assert(roundtrip("game.Hero", { coins = 0, reward = "coins" }).reward == "coins")
        -- two members set are both written; the last on the wire wins when read back
        local both = pb.encode("game.Hero", { coins = 1, title = "x" })
        assert(pb.tohex(both) == "48 01 52 01 78", pb.tohex(both))
        h = pb.decode("game.Hero", both)
        assert(h.title == "x" and h.coins == nil and h.reward == "title")
        h = pb.decode("game.Hero", pb.fromhex("52 01 78 48 01"))
        assert(h.coins == 1 and h.title == nil and h.reward == "coins")
    )");
}

// When the caller passes a table as the third argument, it is filled and returned itself, not a
// copy. Fields absent from the data keep their old values, so mp stays 8 rather than falling back
// to the proto3 default 0.
TEST_F(Codec, DecodingIntoATableKeepsWhatTheDataDoesNotCarry) {
    // Merging goes down into nested tables: stats keeps mp = 2 and gains hp = 3, and marks { 1 }
    // followed by a decoded 5 becomes { 1, 5 }. Reusing one table for several decodes therefore
    // makes its arrays grow unless the caller empties them.
    lua_.Run(R"(
        local t = { keep = 1, hp = 9, mp = 8 }
        assert(pb.decode("game.Stats", pb.encode("game.Stats", { hp = 4 }), t) == t)
        assert(t.keep == 1 and t.hp == 4 and t.mp == 8, "defaults do not replace kept fields")
        -- arrays the data carries more of are appended to, messages merged
        t = { marks = { 1 }, stats = { mp = 2 } }
        pb.decode("game.Hero", pb.encode("game.Hero", { marks = { 5 }, stats = { hp = 3 } }), t)
        assert(same(t.marks, { 1, 5 }) and t.stats.hp == 3 and t.stats.mp == 2)
    )");
}

// Small leniencies on both sides: missing data, unknown fields, unknown keys and type names with a
// leading dot are accepted.
TEST_F(Codec, DecodeOptions) {
    // Field 99 as a varint has the tag 99 * 8 = 792, which as a varint itself is 98 06, followed
    // by the value 01. The keys bogus and 1 leave no trace in the bytes, so the result equals that
    // of the table without them.
    lua_.Run(R"(
        -- no data is the empty message
        assert(pb.decode("game.Stats").hp == 0)
        -- unknown fields are skipped: name "a", then field 99 as a varint
        assert(pb.decode("game.Hero", pb.fromhex("0A 01 61 98 06 01")).name == "a")
        -- keys that name no field are ignored when encoding
        assert(pb.encode("game.Stats", { hp = 1, bogus = 2, [1] = 3 }) ==
               pb.encode("game.Stats", { hp = 1 }))
        assert(pb.decode(".game.Stats", pb.encode(".game.Stats", { hp = 1 })).hp == 1)
    )");
}

// An encode error names the message type and then the path to the bad value, so that a script
// author can find it in a large table. Nested fields are joined with dots, array positions appear
// as [2] and string map keys as ["sword"]; a bad map key is marked with "key:".
TEST_F(Codec, WrongValueKindsNameTheFieldPath) {
    // The searches are plain because the expected texts contain brackets, which a Lua pattern
    // would interpret. Twenty nines exceed even the unsigned 64-bit range and are refused, unlike
    // the smaller numbers that wrap. The last two lines show that byte 255, which is not valid
    // UTF-8, passes through bytes and string fields alike.
    lua_.Run(R"(
        local cases = {
          { { name = true }, "field 'name': string expected, got boolean" },
          { { gold = "12abc" }, "field 'gold': integer expected, got string '12abc'" },
          { { gold = 1 / 0 }, "field 'gold': integer expected, got inf" },
          { { gold = "99999999999999999999" }, "integer expected, got string '9999" },
          { { job = "7x" }, "field 'job': unknown value '7x' of enum 'game.Job'" },
          { { job = "PALADIN" }, "field 'job': unknown value 'PALADIN' of enum 'game.Job'" },
          { { job = true }, "field 'job': enum name or number expected, got boolean" },
          { { stats = 5 }, "field 'stats': table expected, got number" },
          { { stats = { hp = "x" } }, "field 'stats.hp': integer expected, got string" },
          { { marks = { 1, "two" } }, "field 'marks[2]': integer expected, got string" },
          { { marks = 5 }, "field 'marks': table expected, got number" },
          { { gear = { sword = { hp = false } } },
            "field 'gear[\"sword\"].hp': integer expected, got boolean" },
          { { slots = { x = "a" } }, "field 'slots[\"x\"]': key: integer expected, got string" },
          { { slots = { [1] = {} } }, "field 'slots[1]': string expected, got table" },
          { { party = { { name = false } } }, "field 'party[1].name': string expected" },
          { { online = "yes" }, "field 'online': boolean expected, got string" },
          { { speed = "fast" }, "field 'speed': number expected, got string" },
        }
        for i, c in ipairs(cases) do
          local ok, err = pcall(pb.encode, "game.Hero", c[1])
          assert(not ok, i)
          assert(err:find("pb.encode 'game.Hero': ", 1, true), err)
          assert(err:find(c[2], 1, true), i .. ": " .. err)
        end
        -- raw bytes are fine in a bytes field, and proto3 strings are written as given
        assert(roundtrip("game.Hero", { blob = "\255\0" }).blob == "\255\0")
        assert(roundtrip("game.Hero", { name = "\255" }).name == "\255")
    )");
}

// An unknown field is skipped, but a known one with the wrong wire type raises. The low three bits
// of a tag are the wire type: 08 is field 1 as a varint although name needs a length, and 2D is
// field 5 with 32 bits although stats does too.
TEST_F(Codec, KnownFieldsOfTheWrongWireTypeAreTypeMismatches) {
    // Offsets count from 1 and point at the tag: in the last case 0A 01 61 is a good name of three
    // bytes, so the bad marks tag 35 is at offset 4. Afterwards, 30 07 is one unpacked mark and 32
    // 02 08 09 is a packed run of two; both forms may appear in one message and append in order.
    lua_.Run(R"(
        local cases = {
          { "08 01", "type mismatch for field 'name' at offset 1, bytes expected for type string, got varint" },
          { "2D 00 00 00 00", "field 'stats' at offset 1, bytes expected for type message, got 32bit" },
          { "38 00", "for repeated field 'gear' at offset 1, bytes expected for type message" },
          { "0A 01 61 35 00 00 00 00", "for packed repeated field 'marks' at offset 4" },
        }
        for i, c in ipairs(cases) do
          local ok, err = pcall(pb.decode, "game.Hero", pb.fromhex(c[1]))
          assert(not ok and err:find("pb.decode: ", 1, true) and err:find(c[2], 1, true),
                 i .. ": " .. tostring(err))
        end
        -- a repeated scalar reads packed and one by one alike
        assert(same(pb.decode("game.Hero", pb.fromhex("30 07 32 02 08 09")).marks, { 7, 8, 9 }))
    )");
}

// An empty array is still written, as tag 32 with length 0. This keeps "present but empty" apart
// from "missing" when defaults are off: with no_default_values a missing marks reads as nil, but
// this record must give a table.
TEST_F(Codec, PackedFieldsWriteAndReadEmptyRecords) {
    lua_.Run(R"(
        assert(pb.tohex(pb.encode("game.Hero", { marks = {} })) == "32 00")
        local h = pb.decode("game.Hero", pb.fromhex("32 00"))
        assert(type(h.marks) == "table" and next(h.marks) == nil)
        pb.option("no_default_values")
        h = pb.decode("game.Hero", pb.fromhex("32 00"))
        assert(type(h.marks) == "table" and next(h.marks) == nil, "present, though empty")
        pb.option("auto_default_values")
    )");
}

// A table reachable from itself has no finite encoding. The limit of 100 levels ends the walk with
// an error before the recursion can exhaust the C stack, and it applies to deep tables without a
// cycle as well.
TEST_F(Codec, RefusesTablesThatContainThemselves) {
    lua_.Run(R"(
        local h = { name = "loop" }
        h.party = { h }
        local ok, err = pcall(pb.encode, "game.Hero", h)
        assert(not ok and err:find("nested deeper than 100 levels", 1, true), err)
    )");
}

// The type is looked up even when there is nothing to encode or decode, so a misspelled name shows
// up at once. game.Job does exist, but as an enum, and must be refused as a message type too.
TEST_F(Codec, UnknownTypesAreErrors) {
    lua_.Run(R"(
        for _, f in ipairs({ function() return pb.encode("game.Nope", {}) end,
                             function() return pb.decode("game.Nope", "") end,
                             function() return pb.encode("game.Job", {}) end }) do
          local ok, err = pcall(f)
          assert(not ok and err:find("unknown message type", 1, true), err)
        end
    )");
}

// Bad bytes must end in a Lua error that pcall can catch, with a position counted from 1 over the
// whole input. For a cut-off field that is the field's first byte; inside a nested message it is
// still relative to the outermost data, as in 2A 02 FF FF, where the inner message starts at byte
// 3 of 4.
TEST_F(Codec, MalformedDataRaisesAndNeverCrashes) {
    // "\155\6" is the start-group tag of field 99 in decimal escapes; 50000 of them make the
    // 100000 bytes in the message, and the error names the outermost group at byte 1. In deep, 114
    // is the party tag, and varint is needed because the lengths soon pass 127. The prefix and
    // garbage loops ignore what pcall returns, as either outcome is fine and the check is that the
    // process survives. The fixed seed keeps the garbage repeatable.
    lua_.Run(R"(
        local cases = {
          { "10", "at byte 1 of 1" },            -- varint cut off
          { "10 FF", "at byte 1 of 2" },          -- varint continues past the end
          { "0A 05 61", "at byte 1 of 3" },       -- length beyond the data
          { "0F", "at byte 1 of 1" },             -- wire type 7 does not exist
          { "00", "at byte 1 of 1" },             -- field number 0
          { "0A 01 61 99 06 00", "at byte 4 of 6" }, -- fixed64 cut off after a good field
          { "2A 02 FF FF", "for 'game.Stats' at byte 3 of 4" },  -- inside a nested message
          { "9B 06 08", "at byte 1 of 3" },       -- an unknown group never ends
          { "9C 06", "at byte 1 of 2" },          -- a group ends that never began
        }
        for i, c in ipairs(cases) do
          local ok, err = pcall(pb.decode, "game.Hero", pb.fromhex(c[1]))
          assert(not ok, i)
          assert(err:find("pb.decode: ", 1, true) and err:find(c[2], 1, true), i .. ": " .. err)
        end

        -- deeply nested unknown groups stop at the nesting limit instead of the C stack
        local ok, err = pcall(pb.decode, "game.Hero", string.rep("\155\6", 50000))
        assert(not ok and err:find("at byte 1 of 100000", 1, true), err)

        local function varint(n)
          local out = ""
          while n >= 128 do out = out .. string.char(n % 128 + 128); n = math.floor(n / 128) end
          return out .. string.char(n)
        end
        local deep = ""
        for _ = 1, 200 do deep = "\114" .. varint(#deep) .. deep end  -- party inside party
        ok, err = pcall(pb.decode, "game.Hero", deep)
        assert(not ok and err:find("nested more than 100 deep", 1, true), err)

        -- every prefix of a good message either decodes or raises
        local full = pb.encode("game.Hero", { name = "Ayla", gold = -5, stats = { hp = 1 },
                               marks = { 1, 2, 300 }, gear = { a = { mp = 2 } }, title = "t" })
        for n = 0, #full - 1 do pcall(pb.decode, "game.Hero", full:sub(1, n)) end

        -- random garbage, fixed seed
        math.randomseed(7)
        for _ = 1, 3000 do
          local bytes = {}
          for j = 1, math.random(0, 48) do bytes[j] = string.char(math.random(0, 255)) end
          pcall(pb.decode, "game.Hero", table.concat(bytes))
        end
    )");
}

}  // namespace
