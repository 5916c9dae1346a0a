// Encoding and decoding between script tables and messages: value kinds, 64-bit
// integers, enums, defaults and their options, oneofs, and refusal of bad input.
#include <gtest/gtest.h>

#include "tests/unit/binding/pb/LuaState.h"

namespace {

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

const char* kOld = R"(syntax = "proto2";
package old;

message Config {
  optional int32 volume = 1 [default = 5];
  optional string lang = 2 [default = "zh"];
  optional int32 plain = 3;
  required int32 id = 4;
  repeated int32 list = 5;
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

class Codec : public ::testing::Test {
  protected:
    void SetUp() override {
        lua_.Run(kHelpers);
        lua_.LoadProto(kGame, "game.proto");
        lua_.LoadProto(kOld, "old.proto");
    }
    LuaState lua_;
};

TEST_F(Codec, RoundTripKeepsEveryKindOfValue) {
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

TEST_F(Codec, SixtyFourBitIntegersAreNumbersOnlyWhenExact) {
    lua_.Run(R"(
        local cases = {
          -- written value, read back by default, read back with int64_as_string
          { 0, 0, "0" },
          { 9007199254740992, 9007199254740992, "9007199254740992" },
          { -9007199254740992, -9007199254740992, "-9007199254740992" },
          { "9007199254740993", "9007199254740993", "9007199254740993" },
          { "-9223372036854775808", "-9223372036854775808", "-9223372036854775808" },
          { "9223372036854775807", "9223372036854775807", "9223372036854775807" },
          { "#77", 77, "77" },
          { "0x10", 16, "16" },
          { "-0x10", -16, "-16" },
        }
        for i, c in ipairs(cases) do
          local data = pb.encode("game.Hero", { gold = c[1] })
          local got = pb.decode("game.Hero", data).gold
          assert(got == c[2], i .. ": " .. tostring(got))
          pb.option("int64_as_string")
          got = pb.decode("game.Hero", data).gold
          pb.option("int64_as_number")
          assert(got == c[3], i .. ": " .. tostring(got))
        end
        assert(pb.decode("game.Hero", pb.encode("game.Hero",
               { uid = "18446744073709551615" })).uid == "18446744073709551615")
    )");
}

TEST_F(Codec, EnumsByNameOrNumber) {
    lua_.Run(R"(
        assert(roundtrip("game.Hero", { job = 2 }).job == "MAGE")
        assert(roundtrip("game.Hero", { job = "WARRIOR" }).job == "WARRIOR")
        -- proto3 enums are open: an unnamed number survives as a number
        assert(roundtrip("game.Hero", { job = 7 }).job == 7)
        pb.option("enum_as_value")
        assert(roundtrip("game.Hero", { job = "MAGE" }).job == 2)
        assert(pb.decode("game.Hero", "").job == 0)
        pb.option("enum_as_name")
        assert(pb.decode("game.Hero", "").job == "JOB_NONE")
    )");
}

TEST_F(Codec, DefaultValueOptions) {
    lua_.Run(R"(
        -- by default proto3 messages get their defaults and proto2 messages do not
        local h = pb.decode("game.Hero", "")
        assert(h.name == "" and h.gold == 0 and h.online == false and h.job == "JOB_NONE")
        assert(h.stats == nil and h.marks == nil and h.coins == nil and h.reward == nil)
        local c = pb.decode("old.Config", pb.encode("old.Config", { id = 1 }))
        assert(c.id == 1 and c.volume == nil and c.lang == nil)

        pb.option("use_default_values")
        c = pb.decode("old.Config", pb.encode("old.Config", { id = 1 }))
        assert(c.volume == 5 and c.lang == "zh", "explicit proto2 defaults")
        assert(c.plain == nil, "a proto2 field without a declared default stays out")

        pb.option("no_default_values")
        h = pb.decode("game.Hero", pb.encode("game.Hero", { stats = {} }))
        assert(h.name == nil and h.gold == nil and h.stats.hp == nil)

        pb.option("use_default_metatable")
        h = pb.decode("game.Hero", pb.encode("game.Hero", { stats = { mp = 3 } }))
        assert(rawget(h, "name") == nil and h.name == "" and h.stats.hp == 0 and h.stats.mp == 3)
        assert(getmetatable(h) == getmetatable(pb.decode("game.Hero", "")), "shared")

        pb.option("no_default_values")
        pb.option("decode_default_array")
        h = pb.decode("game.Hero", "")
        assert(type(h.marks) == "table" and #h.marks == 0 and next(h.gear) == nil)
        pb.option("no_decode_default_array")
        assert(pb.decode("game.Hero", "").marks == nil)

        local d = pb.defaults("old.Config")
        assert(d.volume == 5 and d.lang == "zh" and d.plain == nil and d.list == nil)
        assert(pb.defaults("game.Stats").hp == 0)

        local ok, err = pcall(pb.option, "fast_mode")
        assert(not ok and err:find("unknown option 'fast_mode'", 1, true), err)
    )");
}

TEST_F(Codec, OneofMembers) {
    lua_.Run(R"(
        local h = roundtrip("game.Hero", { title = "Hero of Time" })
        assert(h.title == "Hero of Time" and h.coins == nil and h.reward == "title")
        -- the member's name under the oneof's name is informational on encode
        assert(roundtrip("game.Hero", { coins = 0, reward = "coins" }).reward == "coins")
        local ok, err = pcall(pb.encode, "game.Hero", { coins = 1, title = "x" })
        assert(not ok and err:find("of oneof 'reward' is set as well", 1, true), err)
    )");
}

TEST_F(Codec, DecodeOptions) {
    lua_.Run(R"(
        -- into a given table, which is returned
        local t = { keep = 1 }
        assert(pb.decode("game.Stats", pb.encode("game.Stats", { hp = 4 }), t) == t)
        assert(t.keep == 1 and t.hp == 4)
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

TEST_F(Codec, WrongValueKindsNameTheFieldPath) {
    lua_.Run(R"(
        local cases = {
          { { name = 1 }, "field 'name': string expected, got number" },
          { { gold = 1.5 }, "field 'gold': integer expected, got 1.5" },
          { { gold = "12abc" }, "field 'gold': integer expected, got string '12abc'" },
          { { gold = 2^63 }, "out of range for a 64-bit signed integer" },
          { { uid = -1 }, "field 'uid': -1 is out of range for a 64-bit unsigned integer" },
          { { level = 4294967296 }, "out of range for a 32-bit unsigned integer" },
          { { job = "PALADIN" }, "field 'job': unknown value 'PALADIN' of enum 'game.Job'" },
          { { job = true }, "field 'job': enum name or number expected, got boolean" },
          { { stats = 5 }, "field 'stats': table expected, got number" },
          { { stats = { hp = "x" } }, "field 'stats.hp': integer expected, got string" },
          { { marks = { 1, "two" } }, "field 'marks[2]': integer expected, got string" },
          { { marks = 5 }, "field 'marks': table expected, got number" },
          { { gear = { sword = { hp = false } } },
            "field 'gear[\"sword\"].hp': integer expected, got boolean" },
          { { slots = { x = "a" } }, "field 'slots[\"x\"]': key: integer expected, got string" },
          { { slots = { [1] = 2 } }, "field 'slots[1]': string expected, got number" },
          { { party = { { name = 5 } } }, "field 'party[1].name': string expected" },
          { { online = 1 }, "field 'online': boolean expected, got number" },
          { { speed = "fast" }, "field 'speed': number expected, got string" },
          { { name = "\255" }, "field 'name': valid UTF-8 expected" },
        }
        for i, c in ipairs(cases) do
          local ok, err = pcall(pb.encode, "game.Hero", c[1])
          assert(not ok, i)
          assert(err:find("pb.encode 'game.Hero': ", 1, true), err)
          assert(err:find(c[2], 1, true), i .. ": " .. err)
        end
        -- raw bytes are fine in a bytes field
        assert(roundtrip("game.Hero", { blob = "\255\0" }).blob == "\255\0")
    )");
}

TEST_F(Codec, RefusesTablesThatContainThemselves) {
    lua_.Run(R"(
        local h = { name = "loop" }
        h.party = { h }
        local ok, err = pcall(pb.encode, "game.Hero", h)
        assert(not ok and err:find("nested deeper than 100 levels", 1, true), err)
    )");
}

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

TEST_F(Codec, MalformedDataRaisesAndNeverCrashes) {
    lua_.Run(R"(
        local cases = {
          { "08", "at byte 1 of 1" },            -- varint cut off
          { "08 FF", "at byte 1 of 2" },          -- varint continues past the end
          { "0A 05 61", "at byte 1 of 3" },       -- length beyond the data
          { "0F", "at byte 1 of 1" },             -- wire type 7 does not exist
          { "00", "at byte 1 of 1" },             -- field number 0
          { "0A 01 61 11 00", "at byte 4 of 5" }, -- fixed64 cut off after a good field
          { "2A 02 FF FF", "a nested message is malformed" },
          { "0A 01 FF", "not valid UTF-8" },      -- proto3 string
        }
        for i, c in ipairs(cases) do
          local ok, err = pcall(pb.decode, "game.Hero", pb.fromhex(c[1]))
          assert(not ok, i)
          assert(err:find("pb.decode: ", 1, true) and err:find(c[2], 1, true), i .. ": " .. err)
        end

        -- deeply nested groups stop at the nesting limit instead of the C stack
        local ok, err = pcall(pb.decode, "game.Hero", string.rep("\11", 100000))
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
