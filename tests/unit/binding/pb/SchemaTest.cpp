// Loading schemas (descriptor sets and schema text), introspection, clearing, the hex
// helpers, and one pool per Lua state.
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "tests/unit/binding/pb/LuaState.h"

namespace {

namespace gp = google::protobuf;

// Checks what the pb module's loaders accept, what they report on failure and what the pool holds
// afterwards. Descriptor tests turn text-format files into a serialized set with SetOf, or let
// protoc write one, and pass it to pb.load or pb.loadfile; schema text goes through pb.loadproto.
// Short scripts leave results in Lua globals that Eval reads back as strings, while long ones
// assert inside Lua and fail through Run. Each test opens its own LuaState, so no loaded type
// carries over to another test.
std::string SetOf(const std::vector<std::string>& files) {
    gp::FileDescriptorSet set;
    for (const std::string& text : files) {
        // A text that does not parse fails the test here and is printed, but the set is still
        // serialized, so later expectations may fail as a consequence.
        EXPECT_TRUE(gp::TextFormat::ParseFromString(text, set.add_file())) << text;
    }
    return set.SerializeAsString();
}

// A file without imports, so it loads on its own. As the single entry of a set it serializes to 32
// bytes: 30 for the file plus a tag byte and a length byte.
const char* kOkFile = R"(name: "ok.proto" package: "p"
  message_type { name: "Ok" field { name: "v" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 } })";

// The second result of pb.load is a 1-based position in both outcomes. After success it is one
// past the last byte, so 33 for the 32-byte set; after a failure it is where the faulty entry
// starts, and a third result holds the message.
TEST(PbLoad, ReportsBytesReadOrWhereReadingFailed) {
    LuaState lua;
    const std::string good = SetOf({kOkFile});
    lua.SetString("good", good);
    lua.Run("ok, n = pb.load(good)");
    EXPECT_EQ(lua.Eval("ok"), "true");
    EXPECT_EQ(lua.Eval("n"), std::to_string(good.size() + 1)) << "the byte after the data";
    EXPECT_EQ(lua.Eval("pb.type('p.Ok')"), ".p.Ok");
    lua.Run("assert(pb.load(good))");  // the identical file again is accepted

    // A set whose second entry is cut short: reading fails at that entry (1-based).
    std::string cut = good + good.substr(0, good.size() - 3);
    // Serialized sets can be joined end to end, because entries of a repeated field simply follow
    // each other on the wire. Here the second entry starts at byte 33 and announces 30 bytes, but
    // only 27 are left after the cut, so the reported position is 33 and not the end of the data.
    lua.SetString("cut", cut);
    lua.Run("ok, at, err = pb.load(cut)");
    EXPECT_EQ(lua.Eval("ok"), "false");
    EXPECT_EQ(lua.Eval("at"), std::to_string(good.size() + 1));
    EXPECT_EQ(lua.Eval("err"), "file entry runs past the end of the data");

    // All three bytes have the varint continuation bit set, so not even the first tag can be
    // completed and the position stays at 1.
    lua.SetString("junk", "\xff\xff\xff");
    lua.Run("ok, at = pb.load(junk)");
    EXPECT_EQ(lua.Eval("ok"), "false");
    EXPECT_EQ(lua.Eval("at"), "1");
    EXPECT_EQ(lua.Eval("pb.load('')"), "true");
}

// Covers two ways for a batch to fail, an entry that does not parse and two entries that
// contradict each other. In both, the valid p.Ok from the first entry must not become visible.
TEST(PbLoad, ABatchJoinsWhollyOrNotAtAll) {
    LuaState lua;
    const std::string first = SetOf({kOkFile});
    // The second entry holds a descriptor that does not parse.
    lua.SetString("set", first + std::string("\x0a\x02\xff\xff", 4));
    // The added entry is framed correctly, with tag 0x0a, length 2 and two bytes of content, but
    // the content is an unfinished varint. The error is therefore about the descriptor itself and
    // not about an entry running past the end.
    lua.Run("ok, at, err = pb.load(set)");
    EXPECT_EQ(lua.Eval("ok"), "false");
    EXPECT_EQ(lua.Eval("at"), std::to_string(first.size() + 1)) << "the second entry is at fault";
    EXPECT_EQ(lua.Eval("err"), "malformed file descriptor");
    EXPECT_EQ(lua.Eval("pb.type('p.Ok')"), "nil") << "nothing of a failed batch stays";

    // Both entries are named ok.proto but differ in content, which is a conflict within one batch.
    // Repeating an identical file is no conflict, as the previous test shows.
    lua.SetString("set", SetOf({kOkFile, R"(name: "ok.proto" message_type { name: "Other" })"}));
    lua.Run("ok, at, err = pb.load(set)");
    EXPECT_EQ(lua.Eval("err"), "ok.proto: appears twice with different contents");
    EXPECT_EQ(lua.Eval("pb.type('p.Ok')"), "nil");
}

// What a schema compiler written in Lua produces: descriptors libprotobuf's own pool
// refuses, which load all the same and work as far as they can be resolved.
TEST(PbLoad, LenientDescriptorsLoadAndFailOnlyWhereUsed) {
    LuaState lua;
    // The first three fields give only a type_name, so whether each is a message or an enum is
    // known only once the name is looked up. "Item" is relative to package q, while a leading dot
    // makes a name absolute.
    lua.SetString("set", SetOf({
                             // imports a file that is not loaded, and uses a type defined
                             // later in the file by a relative name without a kind
                             R"(name: "late.proto" package: "q" syntax: "proto3"
          dependency: "never.proto"
          message_type { name: "User"
            field { name: "item" number: 1 label: LABEL_OPTIONAL type_name: "Item" }
            field { name: "rank" number: 2 label: LABEL_OPTIONAL type_name: ".q.Rank" }
            field { name: "lost" number: 3 label: LABEL_OPTIONAL type_name: ".gone.Thing" }
            field { name: "tags" number: 4 label: LABEL_REPEATED type: TYPE_STRING
                    default_value: "nil" options { deprecated: true } }
            field { name: "level" number: 5 label: LABEL_OPTIONAL type: TYPE_INT32
                    default_value: "nil" options { deprecated: true } }
            extension_range { start: 100 end: 200 } }
          message_type { name: "Item"
            field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 } }
          enum_type { name: "Rank" value { name: "GOLD" number: 7 } value { name: "SILVER" number: 8 } })",
                         }));
    // The first round trip never touches the field lost, so its undefined type does no harm there.
    // The bytes 1A 00 do reach it: 0x1A is 26, which is 3 * 8 + 2, so field 3 with a
    // length-delimited value, here of length 0. Defaults are switched on so that absent fields
    // show up in the decoded table, which is what the checks on level and rank read.
    lua.Run(R"(
        local ok, n = pb.load(set)
        assert(ok and n == #set + 1, tostring(n))
        pb.option("use_default_values")
        local u = pb.decode("q.User", pb.encode("q.User", { item = { id = 3 }, rank = "SILVER" }))
        assert(u.item.id == 3 and u.rank == "SILVER")
        assert(u.level == 0, 'a default of "nil" is no default')
        -- a proto3 enum whose first value is not 0: absent reads as 0
        assert(pb.decode("q.User", "").rank == 0)
        assert(select(4, pb.field("q.User", "level")) == "nil", "reported as declared")
        -- the type nobody defines fails where it is needed, named
        local ok, err = pcall(pb.encode, "q.User", { lost = {} })
        assert(not ok and err:find("field 'lost': type '.gone.Thing' is not loaded", 1, true), err)
        ok, err = pcall(pb.decode, "q.User", pb.fromhex("1A 00"))
        assert(not ok and err:find("type '.gone.Thing' of field 'q.User.lost' is not loaded", 1, true), err)
        pb.option("auto_default_values")
    )");
}

TEST(PbLoad, FilesFromProtocInAnyOrder) {
    // ScratchDir removes what an earlier run left, so an old .pb file cannot stand in for one that
    // protoc failed to write.
    const auto dir = ScratchDir("load-protoc");
    WriteFile(dir / "base.proto", "syntax = \"proto3\"; package b; message Base { int32 x = 1; }");
    WriteFile(dir / "top.proto",
              "syntax = \"proto3\"; import \"base.proto\"; package t; "
              "message Top { b.Base base = 1; }");
    const std::string protoc = "protoc -I " + dir.string() + " --descriptor_set_out=";
    // The set in top.pb holds top.proto alone, without the imported base.proto. ASSERT ends the
    // test here if protoc cannot be run or fails, since the rest needs its output.
    ASSERT_EQ(std::system((protoc + (dir / "top.pb").string() + " top.proto").c_str()), 0);
    // With --include_imports the set in all.pb also contains base.proto.
    ASSERT_EQ(
        std::system((protoc + (dir / "all.pb").string() + " --include_imports top.proto").c_str()),
        0);
    {
        LuaState lua;
        // A file whose import is not loaded yet loads; its use of the import's type
        // works once that file is there.
        lua.SetString("path", (dir / "top.pb").string());
        lua.Run("assert(pb.loadfile(path))");
        // Loading succeeded although b.Base is unknown, so the gap shows only when a value for
        // base is encoded.
        lua.Run(R"(
            local ok, err = pcall(pb.encode, "t.Top", { base = { x = 3 } })
            assert(not ok and err:find("type '.b.Base' is not loaded", 1, true), err)
        )");
        // This goes into the same state on purpose: top.proto arrives a second time and is
        // accepted, and base.proto supplies the type that was lacking. The encode that failed
        // above now works without clearing anything.
        lua.SetString("path", (dir / "all.pb").string());
        lua.Run("assert(pb.loadfile(path))");
        lua.Run("assert(pb.decode('t.Top', pb.encode('t.Top', { base = { x = 3 } })).base.x == 3)");
        lua.Run("ok, at, err = pb.loadfile('/nonexistent/x.pb')");
        EXPECT_EQ(lua.Eval("ok"), "false");
        EXPECT_EQ(lua.Eval("err"), "cannot read '/nonexistent/x.pb'");
        // On Linux a directory can be opened for reading and only the read itself fails. The
        // loader has to report that too, and not treat the path as a file without content.
        lua.SetString("path", dir.string());
        EXPECT_EQ(lua.Eval("select(3, pb.loadfile(path))"), "cannot read '" + dir.string() + "'");
    }
}

TEST(PbLoadProto, ResolvesNamesAgainstLoadedFiles) {
    LuaState lua;
    lua.LoadProto("syntax = \"proto3\"; package common; message Item { int32 id = 1; }",
                  "common.proto");
    // No import statements: the loader hands each file over without them.
    lua.LoadProto(R"(syntax = "proto3";
package common;
message Pair { Item left = 1; Item right = 2; }
)",
                  "pair.proto");
    // Reaches types of the two earlier files in three ways: by a package-qualified name, by an
    // absolute name with a leading dot, and as the value type of a map. The load order matters,
    // because pb.loadproto refuses a name that is not defined yet.
    lua.LoadProto(R"(syntax = "proto3";
package bag;
message Bag {
  repeated common.Item items = 1;
  .common.Pair pair = 2;
  map<string, common.Item> named = 3;
}
)",
                  "bag.proto");
    // One value passes through all three references, and through Pair's unqualified use of Item,
    // which was resolved across files of the same package.
    lua.Run(R"(
        local b = pb.decode("bag.Bag", pb.encode("bag.Bag", {
          items = { { id = 1 } }, pair = { left = { id = 2 } }, named = { k = { id = 3 } } }))
        assert(b.items[1].id == 1 and b.pair.left.id == 2 and b.named.k.id == 3)
    )");
}

TEST(PbLoadProto, ErrorsCarryLineAndColumn) {
    LuaState lua;
    // Line and column both count from 1. In the third line two spaces, "int32" and another space
    // fill columns 1 to 8, so the "=" found in place of a field name is at column 9.
    lua.Run(R"(
        ok, err = pb.loadproto('syntax = "proto3";\nmessage A {\n  int32 = 1;\n}\n', "a.proto")
    )");
    EXPECT_EQ(lua.Eval("ok"), "false");
    EXPECT_EQ(lua.Eval("err"), "3:9: Expected field name.");
    // This text parses, and fails only when the type name is looked up. The position is that of
    // the name, column 3 after two spaces.
    lua.Run(R"(
        ok, err = pb.loadproto('syntax = "proto3";\nmessage A {\n  Missing m = 1;\n}\n', "a.proto")
    )");
    EXPECT_EQ(lua.Eval("err"), "3:3: \"Missing\" is not defined.");
    // Neither failed load may leave a partly built A behind.
    EXPECT_EQ(lua.Eval("pb.type('A')"), "nil");
}

TEST(PbLoadProto, RefusesTextNestedTooDeeply) {
    LuaState lua;
    // A message inside a message 200 levels deep would take the parser down the C
    // stack as far; it is refused before parsing, naming the schema.
    std::string deep = "syntax = \"proto3\";\n";
    for (int i = 0; i < 200; ++i) {
        deep += "message M" + std::to_string(i) + " {\n";
    }
    deep += std::string(200, '}');
    lua.SetString("deep", deep);
    lua.Run("ok, err = pb.loadproto(deep, 'deep.proto')");
    EXPECT_EQ(lua.Eval("ok"), "false");
    EXPECT_EQ(lua.Eval("err"), "deep.proto:102:14: definitions nested deeper than 100 levels");
    // Nesting up to the bound loads.
    std::string fine = "syntax = \"proto3\";\n";
    // N0 to N99 are exactly 100 levels, the deepest nesting accepted. Together with the case
    // above, this catches a bound that is off by one in either direction.
    for (int i = 0; i < 100; ++i) {
        fine += "message N" + std::to_string(i) + " {\n";
    }
    fine += std::string(100, '}');
    lua.SetString("fine", fine);
    lua.Run("assert(pb.loadproto(fine, 'fine.proto'))");
    EXPECT_EQ(lua.Eval("select(3, pb.type('N0.N1.N2'))"), "message");
}

TEST(PbLoadProto, AFieldNumberUsedTwiceIsRefused) {
    LuaState lua;
    // The second use is the one reported: in the third line the number after "y = " stands at
    // column 22, and the message names x as the field that already holds it.
    lua.Run(R"(
        ok, err = pb.loadproto('message A {\n  optional int32 x = 1;\n  optional int32 y = 1;\n}\n', "a.proto")
    )");
    EXPECT_EQ(lua.Eval("err"),
              "3:22: Field number 1 has already been used in \"A\" by field \"x\".");
}

TEST(PbLoadProto, SameNameReplacesAndSameTextIsANoOp) {
    LuaState lua;
    // User refers to A from another file, so replacing a.proto has to reach a type that was loaded
    // earlier and is not loaded again. Encoding x as a string and using the new field y proves
    // that User sees the new A. In the last step A disappears altogether, and the replacement is
    // still accepted; the error moves to the encode that needs A.
    lua.Run(R"(
        assert(pb.loadproto("message A { optional int32 x = 1; }", "a.proto"))
        assert(pb.loadproto("message User { optional A a = 1; }", "user.proto"))
        assert(select(3, pb.field("A", "x")) == "int32")
        assert(pb.loadproto("message A { optional string x = 1; optional int32 y = 2; }", "a.proto"))
        assert(select(3, pb.field("A", "x")) == "string", "the changed file replaced the old one")
        local u = pb.decode("User", pb.encode("User", { a = { x = "s", y = 2 } }))
        assert(u.a.x == "s" and u.a.y == 2, "dependents follow the new definition")

        -- the same text without a name twice gets the same derived name
        local ok1, name1 = pb.loadproto("message B { optional int32 z = 1; }")
        local ok2, name2 = pb.loadproto("message B { optional int32 z = 1; }")
        assert(ok1 and ok2 and name1 == name2, tostring(name2))

        -- a replacement that drops a type its dependents use is taken; they fail where
        -- they need it, naming it
        assert(pb.loadproto("message Other {}", "a.proto"))
        assert(pb.type("A") == nil and pb.type("Other") == ".Other")
        local ok, err = pcall(pb.encode, "User", { a = {} })
        assert(not ok and err:find("type 'A' is not loaded", 1, true), err)
    )");
}

TEST(PbIntrospection, TypesFieldsEnumsAndClear) {
    LuaState lua;
    lua.LoadProto(R"(syntax = "proto3";
package shop;
enum Coin { COIN_NONE = 0; GOLD = 1; GEM = 2; }
message Offer {
  string id = 1;
  repeated int32 prices = 2;
  map<string, int32> stock = 3;
  oneof pay { Coin coin = 4; string voucher = 5; }
  message Tag { string label = 1; }
  repeated Tag tags = 6 [packed = false];
  optional int32 limit = 7;
}
)");
    // Proto2 is needed here because proto3 has neither required fields nor explicit defaults.
    // After C++ unescaping, the schema text contains \001\377a, the same escaped form that
    // pb.field is expected to return for magic.
    lua.LoadProto(
        "syntax = \"proto2\"; package legacy;"
        "message Box { required int32 n = 1 [default = 3]; repeated int32 v = 2;"
        "  optional bytes magic = 3 [default = \"\\001\\377a\"]; }");
    // pb.field returns name, number, type, default and label, and for a oneof member also the
    // oneof's name and index. pay has index 0, and the implicit _limit follows it with index 1.
    // pack stores the result count in n, because a nil default in the middle makes the # operator
    // unreliable. The clearing steps come last since they destroy what the others read: pb.clear
    // with a name removes that type but keeps shop.Coin, and without one it empties the pool.
    lua.Run(R"(
        assert(select("#", pb.type("shop.Offer")) == 3)
        local full, short, kind = pb.type("shop.Offer")
        assert(full == ".shop.Offer" and short == "Offer" and kind == "message")
        assert(select(3, pb.type(".shop.Coin")) == "enum")
        assert(select(3, pb.type("shop.Offer.StockEntry")) == "map")
        assert(pb.type("shop.Nope") == nil)

        local seen = {}
        for name, basename, kind in pb.types() do seen[name] = kind end
        assert(seen[".shop.Offer"] == "message" and seen[".shop.Offer.Tag"] == "message")
        assert(seen[".shop.Coin"] == "enum" and seen[".shop.Offer.StockEntry"] == "map")
        assert(seen[".legacy.Box"] == "message")
        -- the iterator takes a type's name as its control value and gives the next one
        local iter, state, control = pb.types()
        assert(state == nil and control == nil)
        local first = iter(nil, nil)
        local second = iter(nil, first)
        assert(first and second and second ~= first and iter(nil, ".no.Such") == nil)
        local count, last = 0, nil
        repeat last = iter(nil, last); count = count + (last and 1 or 0) until last == nil
        assert(count == #(function() local t = {} for n in pb.types() do t[#t + 1] = n end return t end)())

        local function pack(...) return { n = select("#", ...), ... } end
        local f = pack(pb.field("shop.Offer", "prices"))
        assert(f.n == 5 and f[1] == "prices" and f[2] == 2 and f[3] == "int32" and f[4] == nil
               and f[5] == "packed")
        f = pack(pb.field("shop.Offer", 4))
        assert(f[1] == "coin" and f[3] == ".shop.Coin" and f[5] == "optional"
               and f[6] == "pay" and f[7] == 0)
        assert(select(3, pb.field("shop.Offer", "tags")) == ".shop.Offer.Tag")
        assert(select(5, pb.field("shop.Offer", "tags")) == "repeated")
        f = pack(pb.field("legacy.Box", "n"))
        assert(f[4] == "3" and f[5] == "required")
        assert(pb.field("shop.Offer", "nope") == nil)
        f = pack(pb.field("legacy.Box", "magic"))
        assert(f[4] == "\\001\\377a", "bytes defaults as their escaped text: " .. f[4])
        -- a proto3 optional field is the member of its implicit oneof
        f = pack(pb.field("shop.Offer", "limit"))
        assert(f.n == 7 and f[6] == "_limit" and f[7] == 1, tostring(f[6]))
        local o = pb.decode("shop.Offer", pb.encode("shop.Offer", { limit = 0 }))
        assert(o.limit == 0 and o._limit == "limit")
        assert(pb.decode("shop.Offer", "").limit == nil, "absent stays absent")
        -- enum values are reported as lua-protobuf reports them
        f = pack(pb.field("shop.Coin", "GEM"))
        assert(f.n == 5 and f[1] == "GEM" and f[2] == 2 and f[3] == "<unknown>" and f[4] == nil
               and f[5] == "optional")
        f = pack(pb.fields("shop.Coin")("shop.Coin", "GOLD"))
        assert(f[1] == "GEM" and f[3] == "<unknown>")

        local names = {}
        for name, number in pb.fields("shop.Offer") do names[#names + 1] = name .. number end
        assert(table.concat(names, " ") == "id1 prices2 stock3 coin4 voucher5 tags6 limit7")
        names = {}
        for name, number in pb.fields("shop.Coin") do names[#names + 1] = name .. number end
        assert(table.concat(names, " ") == "COIN_NONE0 GOLD1 GEM2")
        for _ in pb.fields("shop.Nope") do error("no fields for an unknown type") end

        assert(pb.enum("shop.Coin", "GEM") == 2 and pb.enum("shop.Coin", 1) == "GOLD")
        assert(pb.enum("shop.Coin", 9) == nil and pb.enum("shop.Nope", 1) == nil)

        pb.clear("shop.Offer")
        assert(pb.type("shop.Offer") == nil and pb.type("shop.Coin") ~= nil)
        for name in pb.types() do assert(name ~= ".shop.Offer") end
        assert(not pcall(pb.encode, "shop.Offer", {}))
        pb.clear()
        assert(pb.type("shop.Coin") == nil and pb.types()() == nil)
    )");
}

TEST(PbHex, ToAndFrom) {
    LuaState lua;
    // Lua's \171 is a decimal escape, so it is the byte AB. Ranges are 1-based and inclusive, with
    // negative positions counted from the end: 2 to 3 of "abcd" is "bc", and -1 is "d". For
    // fromhex the position counts characters of the hex text, so starting at 3 skips the pair 41.
    // Characters that are not hex digits are skipped, and five digits give two bytes with the last
    // digit dropped.
    lua.Run(R"(
        assert(pb.tohex("\0\1\171\255") == "00 01 AB FF")
        assert(pb.tohex("") == "")
        assert(pb.tohex("abcd", 2, 3) == "62 63" and pb.tohex("abcd", -1) == "64")
        assert(pb.fromhex("00 01 ab FF") == "\0\1\171\255")
        assert(pb.fromhex("0a0B0") == "\10\11", "an unpaired digit is dropped")
        assert(pb.fromhex("xx 41 -- 42") == "AB")
        assert(pb.fromhex("414243", 3) == "BC")
    )");
}

// Both states are open at the same time, so a pool shared across the process would make the type
// loaded in a visible in b.
TEST(PbState, EachLuaStateHasItsOwnPool) {
    LuaState a;
    LuaState b;
    a.LoadProto("message OnlyInA { optional int32 x = 1; }");
    EXPECT_EQ(a.Eval("pb.type('OnlyInA')"), ".OnlyInA");
    EXPECT_EQ(b.Eval("pb.type('OnlyInA')"), "nil");
    // Opening the module again in the same state shares its pool.
    lua_pushcfunction(a.L(), luaopen_pb);
    // The one result is taken off the stack by lua_setglobal, which leaves it balanced as
    // LuaState::Try expects.
    lua_call(a.L(), 0, 1);
    // A second global keeps the table from the first opening in place, so the lookup below really
    // goes through the newly opened one.
    lua_setglobal(a.L(), "pb2");
    EXPECT_EQ(a.Eval("pb2.type('OnlyInA')"), ".OnlyInA");
}

}  // namespace
