/*
 * Tests class binding on a small Counter and its derived Tally, which the fixture registers anew
 * in a Lua state of its own for each test. Checks of script behaviour go through Run, which
 * executes a chunk and folds its result, compile error or runtime error into one string. Others
 * work on the state directly, covering function references, object counts, tracebacks and byte
 * arrays.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binding/core/Registry.h"

namespace {

using binding::ClassBuilder;
using binding::LuaState;
using binding::Registry;

struct Counter {
    int value = 0;
    std::string label = "c";
    // One value for the whole process: a test that writes it, as the first one does with 9, leaves
    // that for later tests, since the setup does not restore 7.
    static inline int statics = 7;

    int Add(int n) {
        value += n;
        return value;
    }
    std::string Describe(const std::string& prefix) const { return prefix + label; }
    // Bound as a second overload of Describe under the same script name. The prefix is repeated,
    // so ('>', 3) gives >>>c; with times at 0 or below just the label remains.
    std::string Describe2(const std::string& prefix, int times) const {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += prefix;
        return out + label;
    }
    void Fail() { throw std::invalid_argument("counter refused"); }
};

struct Tally : Counter {
    int Double() { return value * 2; }
};

class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state = std::make_unique<LuaState>();
        state->OpenLibs();
        Registry reg(*state);
        reg.BeginModule("");
        // Counter gets two constructors, chosen by the arguments: none or one integer. label has a
        // getter alone, which makes it read-only to scripts.
        ClassBuilder<Counter>(reg, "Counter")
            .Constructor(
                +[]() { return std::make_shared<Counter>(); },
                +[](int start) {
                    auto c = std::make_shared<Counter>();
                    c->value = start;
                    return c;
                })
            .Method<&Counter::Add>("Add")
            .Method("Describe", &Counter::Describe, &Counter::Describe2)
            .Method("Fail", &Counter::Fail)
            .Property(
                "value", +[](Counter& c) { return c.value; },
                +[](Counter& c, int v) { c.value = v; })
            .Property(
                "label", +[](Counter& c) { return c.label; })
            .StaticProperty(
                "statics", +[]() { return Counter::statics; }, +[](int v) { Counter::statics = v; })
            .Static(
                "Twice", +[](int n) { return n * 2; });
        reg.BeginModule("Corvane");
        ClassBuilder<Tally, Counter>(reg, "Tally")
            .Constructor(+[]() { return std::make_shared<Tally>(); })
            .Method("Double", &Tally::Double);
        reg.Finish();
    }

    // The stack is left level on each return path. Chunks must return a string, a number or
    // nothing: luaL_checkstring would raise an error for a boolean or table, and by then the pcall
    // has ended. Hence the tostring calls in the tests.
    std::string Run(const std::string& code) {
        lua_State* L = state->L();
        if (luaL_loadstring(L, code.c_str()) != 0) {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "compile: " + e;
        }
        if (lua_pcall(L, 0, 1, 0) != 0) {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + e;
        }
        std::string r = lua_isnil(L, -1) ? "nil" : luaL_checkstring(L, -1);
        lua_pop(L, 1);
        return r;
    }

    std::unique_ptr<LuaState> state;
};

TEST_F(BindingTest, MethodsPropertiesAndStatics) {
    EXPECT_EQ(Run("local c = Counter.New(5) c:Add(2) return tostring(c.value)"), "7");
    EXPECT_EQ(Run("local c = Counter.New() c.value = 3 return tostring(c:Add(1))"), "4");
    EXPECT_EQ(Run("return tostring(Counter.Twice(21))"), "42");
    EXPECT_EQ(Run("Counter.statics = 9 return tostring(Counter.statics)"), "9");
    EXPECT_EQ(Counter::statics, 9);
}

TEST_F(BindingTest, OverloadsChosenByCountAndTypes) {
    EXPECT_EQ(Run("return Counter.New():Describe('>')"), ">c");
    EXPECT_EQ(Run("return Counter.New():Describe('>', 3)"), ">>>c");
}

TEST_F(BindingTest, ErrorTextsAndStateUnchanged) {
    EXPECT_EQ(Run("local c = Counter.New(1) local ok, e = pcall(c.Describe, c, 1) return e"),
              "invalid arguments to method: Counter.Describe");
    EXPECT_EQ(Run("local ok, e = pcall(Counter.New, 'x') return e"),
              "invalid arguments to ctor method: Counter.New");
    EXPECT_EQ(Run("local ok, e = pcall(Corvane.Tally.New, 1, 2) return e"),
              "invalid arguments to ctor method: Corvane.Tally.New");
    // The bad argument is refused before Add runs, so value keeps its 1.
    EXPECT_EQ(Run("local c = Counter.New(1) pcall(c.Add, c, 'x') return tostring(c.value)"), "1");
    EXPECT_EQ(Run("local c = Counter.New(1) local ok, e = pcall(c.Add, c, 'x') return e"),
              "invalid arguments to method: Counter.Add");
    // No pcall in the script, so Run adds the prefix. luaL_loadstring uses the source text as the
    // chunk name, so the message quotes the script and changes with it.
    EXPECT_EQ(Run("local c = Counter.New() c.label = 'x'"),
              "error: [string \"local c = Counter.New() c.label = 'x'\"]:1: property label of "
              "Counter is read-only");
}

TEST_F(BindingTest, HostExceptionsBecomeScriptErrors) {
    std::string r = Run("local ok, e = pcall(function() Counter.New():Fail() end) return e");
    EXPECT_NE(r.find("counter refused"), std::string::npos) << r;
}

TEST_F(BindingTest, InheritedMembersAndModuleTables) {
    EXPECT_EQ(Run("local t = Corvane.Tally.New() t:Add(4) return tostring(t:Double()) .. "
                  "t:Describe('+')"),
              "8+c");
    // Tally was registered in the Corvane module, so there is no global of that name.
    EXPECT_EQ(Run("return tostring(Tally)"), "nil");
}

TEST_F(BindingTest, ObjectCountFollowsScriptHeldObjects) {
    long before = state->ObjectCount();
    Run("keep = { Counter.New(), Counter.New(), Corvane.Tally.New() }");
    EXPECT_EQ(state->ObjectCount(), before + 3);
    Run("keep = nil");
    // Clearing keep just makes the objects unreachable; the count falls once the collector has
    // run.
    state->FullGC();
    EXPECT_EQ(state->ObjectCount(), before);
}

TEST_F(BindingTest, FunctionReferencesOutliveTheirStateSafely) {
    Run("function add(a, b) return a + b end");
    lua_State* L = state->L();
    lua_getglobal(L, "add");
    // fn has to hold its own reference, because the stack copy is popped next. It also outlives
    // the state below, after which a call returns an empty list instead of throwing.
    binding::LuaFunction fn(L, -1);
    lua_pop(L, 1);
    auto r = fn.Call(2, 3);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::get<double>(r[0]), 5.0);
    state.reset();
    EXPECT_FALSE(fn.IsValid());
    EXPECT_TRUE(fn.Call(1, 2).empty());
}

TEST_F(BindingTest, ScriptErrorsCarryTheTraceback) {
    Run("function boom() error('kaput') end");
    try {
        // A script error arrives as a ScriptError, while a name that resolves to nothing makes
        // CallGlobal return false, as the last check expects.
        state->CallGlobal("boom", {});
        FAIL() << "no error";
    } catch (const binding::ScriptError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("kaput"), std::string::npos);
        EXPECT_NE(text.find("stack traceback"), std::string::npos);
    }
    EXPECT_FALSE(state->CallGlobal("missing.function", {}));
}

TEST_F(BindingTest, ByteArraysAndLuaStrings) {
    lua_State* L = state->L();
    // 250 does not fit a signed byte, so reading it back as 250 shows that bytes stay unsigned.
    // Script indices start at 0.
    binding::Bytes b{1, 2, 250};
    binding::Stack<binding::Bytes>::Push(L, b);
    lua_setglobal(L, "ba");
    EXPECT_EQ(Run("return tostring(#ba) .. ',' .. ba[0] .. ',' .. ba[2] .. ',' .. ba.Length"),
              "3,1,250,3");
    EXPECT_EQ(Run("return tostring(#ba:AsString())"), "3");
    lua_pushstring(L, "xyz");
    ASSERT_TRUE(binding::Stack<binding::Bytes>::Check(L, -1));
    EXPECT_EQ(binding::Stack<binding::Bytes>::Get(L, -1).size(), 3u);
    lua_pop(L, 1);
}

TEST_F(BindingTest, ExtraModulesAreOpened) {
    EXPECT_EQ(Run("return type(require('lpeg').match)"), "function");
    EXPECT_EQ(Run("return tostring(bit.band(6, 3))"), "2");
    EXPECT_EQ(Run("return require('cjson').encode({1, 2})"), "[1,2]");
    // The safe variant reports malformed JSON by returning nil, where plain cjson would raise an
    // error.
    EXPECT_EQ(Run("return tostring(require('cjson.safe').decode('{'))"), "nil");
}

}  // namespace
