/*
 * Checks the script side of the shell: StartUp creates the LuaManager, InitStart runs the main
 * script, Restart swaps the Lua state and Close disposes it. Calls by name go through Util to that
 * manager, and yield nothing when there is no manager, no state or no such function. The last test
 * covers how a script's file name maps to a bundle and an asset.
 */
#include "ShellFixture.h"
#include "binding/core/Stack.h"
#include "engine/platform/FileSystem.h"
#include "host/shell/NotiConst.h"

using namespace Corvane;

namespace {

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
// calling test goes on.
void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(engine::fs::WriteFile(path, text));
}

}  // namespace

TEST_F(ShellTest, CallsByNameNeedAScriptHost) {
    EXPECT_FALSE(Util::CallMethod("M", "f", {}).has_value());
    EXPECT_FALSE(Util::GetLuaFunction("M", "f").has_value());
    MakeGameManager();
    AppFacade::Instance().StartUp();
    LuaManager* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    lua->lua->DoString("M = { sub = { f = function(a) return a * 2 end } }");
    // The dotted name is followed through nested tables, and numbers travel as doubles: 21 x 2
    // comes back as 42.
    auto r = Util::CallMethod("M.sub", "f", {binding::Value(21.0)});
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(std::get<double>((*r)[0]), 42.0);
    // An empty optional means the function was not found, which differs from a call that returned
    // no values.
    EXPECT_FALSE(Util::CallMethod("M", "missing", {}).has_value());
    std::optional<binding::LuaFunction> fn = Util::GetLuaFunction("M.sub", "f");
    ASSERT_TRUE(fn.has_value());

    lua->Close();
    // The manager is still registered here, but its state is gone, so lookups must come back empty
    // and not touch it.
    EXPECT_FALSE(Util::CallMethod("M.sub", "f", {}).has_value());
    EXPECT_FALSE(lua->GetFunction("M.sub", "f").has_value());
    EXPECT_FALSE(fn->IsValid());
    EXPECT_TRUE(fn->Call(1).empty());  // a reference from the disposed state does nothing
}

TEST_F(ShellTest, MainScriptRunsFromTheSandboxFolderAndErrorsCarryTracebacks) {
    // Loading the file sets started to 0 and only calling Main raises it, so the 1 expected below
    // means that Main ran exactly once.
    Write(root + "/scripts/Main.lua", "started = 0\nfunction Main() started = started + 1 end\n");
    Write(root + "/scripts/Broken.lua",
          "local function inner() error('broken here') end\ninner()\n");
    LuaManager::sandboxDir = root + "/scripts";
    MakeGameManager();
    AppFacade::Instance().StartUp();
    LuaManager* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    lua->InitStart();
    auto started = lua->CallFunction("tostring", {binding::Value(1.0)});
    lua_State* L = lua->lua->L();
    lua_getglobal(L, "started");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_TRUE(lua->loop.Get() != nullptr);
    try {
        lua->DoFile("Broken.lua");
        FAIL() << "no error";
    } catch (const binding::ScriptError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("broken here"), std::string::npos);
        // The call to error stands on the script's first line, so this position must appear in the
        // text.
        EXPECT_NE(text.find("Broken.lua:1"), std::string::npos) << text;
    }
}

TEST_F(ShellTest, RestartCallsCtrlManagerCloseWhenDefined) {
    MakeGameManager();
    AppFacade::Instance().StartUp();
    LuaManager* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    lua->Restart();  // no CtrlManager.Close: proceeds
    ASSERT_NE(lua->lua, nullptr);
    // Static because a lambda that is to become a plain C function for Lua cannot capture a local.
    static int closed = 0;
    lua_State* L = lua->lua->L();
    lua_pushcfunction(L, [](lua_State*) -> int {
        ++closed;
        return 0;
    });
    lua_setglobal(L, "closeHook");
    lua->lua->DoString("CtrlManager = { Close = function() closeHook() end } kept = true");
    // Close has to run in the old state, before that state is replaced; otherwise the hook would
    // no longer exist.
    lua->Restart();
    EXPECT_EQ(closed, 1);
    // Restart replaced the state, so the pointer taken earlier must not be used again.
    L = lua->lua->L();
    lua_getglobal(L, "kept");
    EXPECT_TRUE(lua_isnil(L, -1));  // a fresh state
    lua_pop(L, 1);
}

TEST_F(ShellTest, SearchPathsMustBeFullPaths) {
    LuaManager::sandboxDir = "relative/scripts";
    MakeGameManager();
    AppFacade::Instance().StartUp();
    LuaManager* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    try {
        // StartUp accepts the relative folder; the error comes only when the search paths are set
        // up here.
        lua->InitStart();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "relative/scripts is not a full path");
    }
}

TEST(LuaLoaderTest, SourcesMapToBundleKeysAndAssetNames) {
    struct Case {
        const char* file;
        const char* key;
        const char* asset;
    };
    const Case cases[] = {
        {"Main.lua", "lua", "Main.lua.bytes"},
        {"Main", "lua", "Main.lua.bytes"},
        {"UI/Panel.lua", "lua_ui", "Panel.lua.bytes"},
        {"Game/Net/Proto.lua", "lua_game_net", "Proto.lua.bytes"},
    };
    for (const Case& c : cases) {
        // Folders become the key, lower-cased and joined by underscores after "lua", and the file
        // name keeps its case. "Game/Net/Proto.lua" gives "lua_game_net" and "Proto.lua.bytes"; a
        // missing ".lua" is added first.
        auto [key, asset] = LuaLoader::BundleLocation(c.file);
        EXPECT_EQ(key, c.key) << c.file;
        EXPECT_EQ(asset, c.asset) << c.file;
    }
}
