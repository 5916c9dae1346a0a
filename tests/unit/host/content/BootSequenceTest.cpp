// The boot from the start-up command to the main script, over a package built by
// corvane-pack, and the game manager's teardown.
#include <cstdlib>

#include "BootFixture.h"
#include "binding/core/Stack.h"
#include "engine/core/Scene.h"
#include "host/assets/PanelManager.h"
#include "host/assets/ResourceManager.h"
#include "host/platform/AvatarManager.h"
#include "host/platform/PaymentManager.h"
#include "host/platform/PushManager.h"
#include "host/shell/AppView.h"
#include "host/shell/NotiConst.h"
#include "host/shell/SoundManager.h"
#include "host/shell/TimerManager.h"

using namespace boot_test;
using namespace Corvane;

namespace {

// Main records what the data directory held when the scripts started.
const char* kMainScript = R"(
function Main()
  started = (started or 0) + 1
  sawList = Corvane.Util.IsFileInDataPath("files.txt")
  sawPrefabs = Corvane.Util.IsFileInDataPath("prefabs/ui.kelbund")
  sawProto = Corvane.Util.IsFileInDataPath("lua/Proto/game.proto")
end
)";

// Builds a real package with the packing tool for each test, then starts the application on it as
// a fresh process would. Boot returns the script host once Main has run, Global reads back what
// Main recorded, and Restart with Snapshot lets a test compare the data directory across two
// starts.
class BootSequenceTest : public BootTest {
  protected:
    void SetUp() override {
        BootTest::SetUp();
        WriteBytes(root / "source/lua/Main.lua", kMainScript);
        WriteBytes(root / "source/lua/Proto/game.proto", "syntax = \"proto3\";\n");
        WriteBytes(root / "source/prefabs/ui/readme.txt", "a text asset");
        // The base fixture has already made an empty content directory; it is removed so that the
        // tool alone creates the package.
        stdfs::remove_all(content());
        const std::string command = std::string(CORVANE_PACK_EXE) + " --source " +
                                    (root / "source").string() + " --out " + content().string() +
                                    " --content-version 3 > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // The first scene and the start-up command, then frames until Main has run.
    LuaManager* Boot() {
        // Both objects must exist before StartUp, which attaches the view to the first and the
        // managers to the second.
        engine::SceneObject::Create("GlobalGenerator");
        engine::SceneObject::Create("GameManager");
        AppFacade::Instance().StartUp();
        auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        EXPECT_NE(lua, nullptr);
        // Main counts its own runs, so "1" means it has run once in this script state. A timeout
        // is recorded as a failure, yet the host is still returned.
        EXPECT_TRUE(RunFramesUntil([&] { return Global(lua, "started") == "1"; }, 300));
        return lua;
    }

    // A global of the script state as text.
    static std::string Global(LuaManager* lua, const char* name) {
        // A missing manager or closed state reads as an empty text, which keeps it apart from
        // "nil", an unset global in a live state.
        if (lua == nullptr || lua->lua == nullptr) {
            return "";
        }
        lua_State* L = lua->lua->L();
        lua_getglobal(L, name);
        // Nil and booleans need their own branches: luaL_optstring would turn nil into the default
        // and raise an error on a boolean. Numbers convert, so a count of 1 reads as "1".
        std::string text = lua_isnil(L, -1)       ? "nil"
                           : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                  : luaL_optstring(L, -1, "?");
        // The text was copied into a std::string first, because Lua's pointer is only sure to hold
        // while the value is on the stack.
        lua_pop(L, 1);
        return text;
    }

    // Every file of the data directory with its bytes and modification time.
    std::map<std::string, std::pair<std::string, stdfs::file_time_type>> Snapshot() {
        // Keeping the modification time as well means that rewriting a file with the same bytes
        // still shows as a difference.
        std::map<std::string, std::pair<std::string, stdfs::file_time_type>> out;
        for (const std::string& name : FilesBelow(data())) {
            out[name] = {ReadBytes(data() / name), stdfs::last_write_time(data() / name)};
        }
        return out;
    }

    // A second start of the process with the same directories.
    void Restart() {
        // Only state in memory is reset. The data and content directories stay, so the next Boot
        // finds what the last one left.
        engine::Application::Reset();
        AppFacade::Reset();
        Util::ResetDataPath();
    }
};

}  // namespace

TEST_F(BootSequenceTest, FreshInstallCopiesOnlyTheScriptBundlesBeforeTheScriptsRun) {
    LuaManager* lua = Boot();
    EXPECT_EQ(Global(lua, "sawList"), "false");
    EXPECT_EQ(Global(lua, "sawPrefabs"), "false");
    EXPECT_EQ(Global(lua, "sawProto"), "true");
    // FilesBelow sorts by byte value, so "lua/Proto" comes before "lua/lua.kelbund": 'P' is less
    // than 'l'.
    EXPECT_EQ(FilesBelow(data()),
              (std::vector<std::string>{"lua/Proto/game.proto", "lua/lua.kelbund"}));
    EXPECT_EQ(ReadBytes(data() / "lua/lua.kelbund"), ReadBytes(content() / "lua/lua.kelbund"));
}

TEST_F(BootSequenceTest, AnIncompleteDataDirectoryIsDeletedFirst) {
    // The directory has no files.txt, so it counts as incomplete. Everything planted here must go,
    // even the bundle outside lua/ and the version file that matches the running engine.
    WriteBytes(data() / "prefabs/downloaded.kelbund", "from an update");
    WriteBytes(data() / "forla_version", engine::Platform::EngineVersion());
    WriteBytes(data() / "lua/stale.kelbund", "left by an interrupted run");
    Boot();
    EXPECT_EQ(FilesBelow(data()),
              (std::vector<std::string>{"lua/Proto/game.proto", "lua/lua.kelbund"}));
}

TEST_F(BootSequenceTest, ACompleteDataDirectoryIsNotTouched) {
    LuaManager* lua = Boot();
    // The scripts ask for the full extraction.
    ASSERT_EQ(lua->lua->L() != nullptr, true);
    // The callback sets extracted only on the final report, so the wait below cannot end on an
    // intermediate one. Message and progress are joined into one text for a single comparison.
    lua->lua->DoString(R"(
      Corvane.LuaHelper.GetGameManager():CheckExtractResource(function(done, message, progress)
        if done then extracted = message .. " " .. progress end
      end))");
    ASSERT_TRUE(RunFramesUntil([&] { return Global(lua, "extracted") != "nil"; }));
    EXPECT_EQ(Global(lua, "extracted"), std::string(GameManager::kExtractedText) + " 1");
    // Taken after the full extraction, when files.txt is in place and marks the directory as
    // complete.
    const auto before = Snapshot();
    EXPECT_EQ(before.count("files.txt"), 1u);
    EXPECT_EQ(before.count("prefabs/ui.kelbund"), 1u);

    Restart();
    // The restart gave a new script state, so started counts from nothing again and Boot can wait
    // for "1" a second time.
    lua = Boot();
    EXPECT_EQ(Global(lua, "sawList"), "true");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(BootSequenceTest, StartUpAddsTheViewAndTheTenManagersInTheirOrder) {
    engine::SceneObject* generator = engine::SceneObject::Create("GlobalGenerator");
    engine::SceneObject* host = engine::SceneObject::Create("GameManager");
    AppFacade::Instance().StartUp();

    auto* view = generator->GetComponent<AppView>();
    ASSERT_NE(view, nullptr);
    // The view must be registered with the controller for exactly its own message list, in the
    // same order.
    EXPECT_EQ(Controller::Instance().ViewCommands(view), AppView::MessageList());

    std::vector<std::string> types;
    for (engine::Component* c : host->components()) {
        types.push_back(c->TypeName());
    }
    // Eleven entries: the Transform that the object already has, then the ten managers in the
    // order they were attached.
    EXPECT_EQ(types, (std::vector<std::string>{"Transform", "LuaManager", "PanelManager",
                                               "SoundManager", "TimerManager", "NetworkManager",
                                               "ResourceManager", "GameManager", "AvatarManager",
                                               "PaymentManager", "PushManager"}));
    AppFacade& f = AppFacade::Instance();
    EXPECT_TRUE(f.HasCommand(NotiConst::DISPATCH_MESSAGE));
    EXPECT_NE(f.GetManager<TimerManager>(ManagerName::Timer), nullptr);  // "TimeManager"
    EXPECT_NE(f.GetManager<PanelManager>(ManagerName::Panel), nullptr);
    EXPECT_NE(f.GetManager<SoundManager>(ManagerName::Sound), nullptr);
    EXPECT_NE(f.GetManager<ResourceManager>(ManagerName::Resource), nullptr);
    EXPECT_NE(f.GetManager<AvatarManager>(ManagerName::Avatar), nullptr);
    EXPECT_NE(f.GetManager<PaymentManager>(ManagerName::Payment), nullptr);
    EXPECT_NE(f.GetManager<PushManager>(ManagerName::Push), nullptr);

    // The game manager's start-up work.
    EXPECT_TRUE(host->scene()->isPersistent());
    EXPECT_TRUE(engine::Application::Instance().screenNeverSleeps);
    EXPECT_EQ(engine::Application::Instance().targetFrameRate, 60);
    // The fixture chose the desktop platform, which the boot names "PC".
    EXPECT_EQ(AppConst::PlatformName, "PC");
}

TEST_F(BootSequenceTest, WithoutAManifestTheScriptsNeverStart) {
    stdfs::remove(content() / "StreamingAssets");
    engine::SceneObject::Create("GameManager");
    AppFacade::Instance().StartUp();
    auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    // Something that must not happen cannot be waited for, so the test runs a fixed 60 frames and
    // then looks.
    for (int i = 0; i < 60; ++i) {
        engine::Application::Instance().RunFrame();
    }
    // "nil" rather than an empty text shows that the script state exists and only Main has not
    // run.
    EXPECT_EQ(Global(lua, "started"), "nil");
    EXPECT_FALSE(stdfs::exists(data() / "lua/lua.kelbund"));
}

TEST_F(BootSequenceTest, AScriptBundleThatCannotBeExtractedIsAStartFailure) {
    // The packaged script bundle no longer holds its listed size: the boot's extraction
    // stops, the scripts never start, and the one told of start failures hears why.
    WriteBytes(content() / "lua/lua.kelbund", "truncated");
    std::vector<std::string> told;
    // The hook is static and refers to the local told, so it is cleared right after the wait,
    // before an ASSERT could leave the test with it still set.
    GameManager::onStartFailure = [&](const std::string& why) { told.push_back(why); };
    engine::SceneObject::Create("GameManager");
    AppFacade::Instance().StartUp();
    auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    RunFramesUntil([&] { return !told.empty(); }, 300);
    GameManager::onStartFailure = nullptr;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("the script bundles could not be extracted"), std::string::npos);
    // The text "truncated" written above is 9 bytes long, which is the size the message must
    // report.
    EXPECT_NE(told[0].find("holds 9 bytes where"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("the scripts are not started"), std::string::npos);
    EXPECT_EQ(Global(lua, "started"), "nil");
    EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
}

TEST_F(BootSequenceTest, DestroyingTheGameManagerUnloadsTheNetworkThenClosesTheScriptHost) {
    LuaManager* lua = Boot();
    // A lambda passed as a lua_CFunction cannot capture, so the counter is static; it is set back
    // to 0 for repeated runs in one process.
    static int unloads = 0;
    unloads = 0;
    lua_State* L = lua->lua->L();
    lua_pushcfunction(L, [](lua_State*) -> int {
        ++unloads;
        return 0;
    });
    lua_setglobal(L, "unloadHook");
    // The stub stands in for the scripts' Network table, so the hook counts how often the teardown
    // calls Unload.
    lua->lua->DoString("Network = { Unload = function() unloadHook() end }");
    auto* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
    ASSERT_NE(gm, nullptr);
    // The teardown runs inside this call, so the checks below need no frame. L must not be used
    // after it, since the script state it belongs to is closed.
    engine::DestroyImmediate(gm);
    EXPECT_EQ(unloads, 1);  // the scripts still ran when the network was unloaded
    EXPECT_EQ(lua->lua, nullptr);
    EXPECT_TRUE(Logged(engine::log::Level::Info, "~GameManager was destroyed"));
}

TEST_F(BootSequenceTest, ScriptsReadAndWriteTheStartUpSettings) {
    LuaManager* lua = Boot();
    // The type has to be registered before AddComponent can create it by name and fill its fields
    // from the JSON.
    Main::RegisterType();
    engine::SceneObject* object = engine::SceneObject::Create("Main");
    auto* main = static_cast<Main*>(object->AddComponent(
        Main::kTypeName, nlohmann::json{{"m_Channel", "store"}, {"m_UpdateMode", 2}}));
    ASSERT_NE(main, nullptr);
    lua_State* L = lua->lua->L();
    // Lua gets a reference to the C++ component, so the script's assignments can be read back from
    // main below.
    binding::Stack<Main*>::Push(L, main);
    lua_setglobal(L, "main");
    // m_BundleMode is not in the JSON and reads as 0, its default. CheckExtractResource is given a
    // number where it takes a function, so the binding raises an error that pcall catches.
    lua->lua->DoString(R"(
      assert(main.m_Channel == "store" and main.m_UpdateMode == 2 and main.m_BundleMode == 0)
      main.m_Channel = "web"
      main.m_LuaBundleMode = 1
      assert(Corvane.Main ~= nil and Corvane.Main.New == nil)
      local ok, err = pcall(function() Corvane.LuaHelper.GetGameManager():CheckExtractResource(1) end)
      assert(not ok and err:find("invalid arguments to method: Corvane.GameManager.CheckExtractResource"), err)
      assert(Corvane.GameManager.CheckUpdate == nil)
    )");
    EXPECT_EQ(main->m_Channel, "web");
    // The script wrote the plain integer 1, which the binding stores as this enum value.
    EXPECT_EQ(main->m_LuaBundleMode, LuaBundleMode::EDITOR_USE_BUNDLE);
}
