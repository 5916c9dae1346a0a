// Scene switches from packed scene bundles: the asynchronous switch reporting progress
// once per frame and, only with a finish function, clearing the effect pool and telling
// the scripts; the direct switch telling the scripts before it loads and finishing with
// 100 a frame later; the one holder of the current scene's bundle; directory paths;
// loose scene files; and the managers surviving every switch.
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Fixture.h"
#include "engine/core/Application.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "host/assets/PanelManager.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"

namespace {

using Corvane::PanelManager;
using engine::SceneObject;

class ScenesTest : public ResourcesTest {
  protected:
    void SetUp() override {
        ResourcesTest::SetUp();
        Source("scenes/Lobby.scene", R"({"roots": [
            {"name": "Ground", "components": [{"type": "Canvas", "fields": {"sortingOrder": 7}}],
             "children": [{"name": "Sign", "components": [{"type": "PanelOrder",
                                                            "fields": {"order": 3}}]}]},
            {"name": "Sky"}]})");
        Source("scenes/Town.scene", R"({"roots": [{"name": "Street"}]})");
        Source("scenes/town/Market.scene", R"({"roots": [{"name": "Stall"}]})");
        Source("scenes/Hall.scene", R"({"roots": [{"name": "HallUI", "tag": "GuiCanvas",
            "rect": {}, "components": [{"type": "Canvas"}]}]})");
        Source("prefabs/ui/ShopPanel.prefab", R"({"name": "ShopPanel", "rect": {}})");
        Pack();
        Boot(/*withScripts=*/true);
        SceneObject::Find("GameManager")->KeepAcrossScenes();  // as the start-up command does
        Corvane::AppFacade::Instance().AddManager<PanelManager>(Corvane::ManagerName::Panel);
        panels =
            Corvane::AppFacade::Instance().GetManager<PanelManager>(Corvane::ManagerName::Panel);
        // Each script call is logged in order; "after" notes whether the pool was still
        // filled and whether the old scene's objects were still there.
        Lua().DoString(R"lua(
            calls = {}
            local function log(s) calls[#calls + 1] = s end
            Game = { AfterSceneLoad = function()
                local pm = Corvane.LuaHelper.GetPanelManager()
                log("after:pool=" .. pm:GetCacheCount() ..
                    ":old=" .. tostring(Engine.SceneObject.Find("Old") ~= nil))
            end }
            function progress(p) log(string.format("progress:%.1f", p)) end
            function finish(p)
                log("finish:" .. tostring(p) .. (p == math.floor(p) and "" or "(not whole)"))
            end
        )lua");
    }

    binding::LuaState& Lua() {
        return *Corvane::AppFacade::Instance()
                    .GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua)
                    ->lua;
    }
    binding::LuaFunction Fn(const char* name) {
        lua_State* L = Lua().L();
        lua_getglobal(L, name);
        binding::LuaFunction fn(L, -1);
        lua_pop(L, 1);
        return fn;
    }
    int ProgressCalls() {
        Lua().DoString(
            "n = 0; for _, c in ipairs(calls) do if c:find('progress') then n = n + 1 end end");
        lua_State* L = Lua().L();
        lua_getglobal(L, "n");
        const int n = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return n;
    }
    std::string Calls() {
        Lua().DoString("joined = table.concat(calls, ',')");
        lua_State* L = Lua().L();
        lua_getglobal(L, "joined");
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    // An idle pooled instance that lives in the current scene.
    std::shared_ptr<engine::ObjectTemplate> PoolOne() {
        std::string error;
        auto fish = engine::ObjectTemplate::Parse(R"({"name": "Fish"})", "Fish.prefab", "", error);
        SceneObject* tank = SceneObject::Create("Tank");
        panels->CollectEffect(panels->CreateFish(tank->transform(), fish));
        EXPECT_EQ(panels->GetCacheCount(), 1);
        return fish;
    }

    PanelManager* panels = nullptr;
};

TEST_F(ScenesTest, AsyncSwitchReportsProgressOncePerFrameThenClearsAndTells) {
    SceneObject::Create("Old");
    auto fish = PoolOne();
    SceneObject* kept = SceneObject::Create("Kept");
    Lua().DoString("Engine.SceneObject.Find('Kept'):KeepAcrossScenes()");

    mgr->LoadSceneAsync("Lobby", Fn("progress"), Fn("finish"));
    EXPECT_EQ(mgr->m_PreScene, "scenes/Lobby");
    // One progress report per frame while the load runs.
    for (int frame = 0; frame < 50 && Calls().find("finish") == std::string::npos; ++frame) {
        const int before = ProgressCalls();
        Frames(1);
        EXPECT_LE(ProgressCalls() - before, 1) << "frame " << frame;
    }
    EXPECT_EQ(Calls(), "progress:0.0,progress:0.9,after:pool=0:old=false,finish:1");
    EXPECT_EQ(mgr->cur_scene, "Lobby");
    EXPECT_EQ(HolderCount("scenes/lobby.kelbund"), 1);

    // The old scene is gone, the scene's objects are built with their components, and
    // what was kept (the managers too) is still there.
    EXPECT_EQ(SceneObject::Find("Old"), nullptr);
    EXPECT_EQ(engine::Scenes::Active()->name(), "Lobby");
    SceneObject* ground = SceneObject::Find("Ground");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(ground->GetComponent<engine::Canvas>(), nullptr);
    EXPECT_EQ(ground->GetComponent<engine::Canvas>()->sortingOrder, 7);
    auto* sign = ground->FindChild("Sign");
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(sign->GetComponent<Corvane::PanelOrder>(), nullptr);
    EXPECT_EQ(sign->GetComponent<Corvane::PanelOrder>()->order, 3);
    EXPECT_NE(SceneObject::Find("Sky"), nullptr);
    EXPECT_EQ(SceneObject::Find("Kept"), kept);
    EXPECT_NE(SceneObject::Find("GameManager"), nullptr);

    // The pool was emptied before the scripts were told: the next fish is a fresh copy.
    SceneObject* fresh = panels->CreateFish(ground->transform(), fish);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parent(), ground);
}

TEST_F(ScenesTest, AsyncSwitchWithoutFinishLeavesEffectsAndScriptsAlone) {
    auto fish = PoolOne();
    mgr->LoadSceneAsync("Town", Fn("progress"), binding::LuaFunction());
    ASSERT_TRUE(RunUntil([&] { return mgr->cur_scene == "Town"; }));
    Frames(2);
    EXPECT_EQ(Calls(), "progress:0.0,progress:0.9");
    EXPECT_NE(SceneObject::Find("Street"), nullptr);
    EXPECT_EQ(SceneObject::Find("Tank"), nullptr);
    // Still listed, though the scene change destroyed it: taking it makes a fresh copy.
    EXPECT_EQ(panels->GetCacheCount(), 1);
    SceneObject* street = SceneObject::Find("Street");
    SceneObject* fresh = panels->CreateFish(street->transform(), fish);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->activeSelf());
    EXPECT_EQ(fresh->parent(), street);
    EXPECT_EQ(panels->GetCacheCount(), 0);
}

TEST_F(ScenesTest, SyncSwitchTellsTheScriptsFirstAndFinishesWithAHundredAFrameLater) {
    SceneObject::Create("Old");
    PoolOne();
    mgr->LoadSceneSync("Lobby", Fn("progress"), Fn("finish"));
    ASSERT_TRUE(RunUntil([] { return SceneObject::Find("Ground") != nullptr; }));
    EXPECT_EQ(mgr->cur_scene, "Lobby");
    EXPECT_EQ(Calls(), "after:pool=0:old=true") << "told before the load, progress never";
    Frames(1);
    EXPECT_EQ(Calls(), "after:pool=0:old=true,finish:100");
    Frames(3);
    EXPECT_EQ(Calls(), "after:pool=0:old=true,finish:100") << "called once";

    // Every switch keeps the managers and the script state.
    mgr->LoadSceneSync("Town", binding::LuaFunction(), binding::LuaFunction());
    ASSERT_TRUE(RunUntil([] { return SceneObject::Find("Street") != nullptr; }));
    EXPECT_EQ(SceneObject::Find("Ground"), nullptr);
    EXPECT_EQ(mgr->cur_scene, "Town");
    EXPECT_EQ(Corvane::AppFacade::Instance().GetManager<PanelManager>(Corvane::ManagerName::Panel),
              panels);
    Lua().DoString("assert(Corvane.LuaHelper.GetResManager().cur_scene == 'Town')");
}

TEST_F(ScenesTest, PanelsAfterASwitchGoUnderTheNewScenesUiRoot) {
    SceneObject* oldRoot = SceneObject::Create("OldUI");
    oldRoot->setTag("GuiCanvas");
    oldRoot->AddComponent<engine::Canvas>();
    ASSERT_EQ(panels->Parent(), oldRoot->transform());
    mgr->LoadSceneSync("Hall", binding::LuaFunction(), Fn("finish"));
    ASSERT_TRUE(RunUntil([&] { return Calls().find("finish") != std::string::npos; }));

    SceneObject* hall = SceneObject::Find("HallUI");
    ASSERT_NE(hall, nullptr);
    panels->CreatePanel("UI/ShopPanel", binding::LuaFunction(), false, nullptr);
    ASSERT_TRUE(RunUntil([&] { return hall->FindChild("ShopPanel") != nullptr; }));
    EXPECT_EQ(panels->Parent(), hall->transform());
    Frames(1);
    auto* canvas = hall->FindChild("ShopPanel")->GetComponent<engine::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->sortingOrder, 0);
}

TEST_F(ScenesTest, TheCurrentSceneBundleKeepsOneHolder) {
    std::vector<Corvane::AssetList> got;
    mgr->LoadSceneBundle("Lobby", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    EXPECT_TRUE(got[0].empty()) << "a scene bundle delivers no assets";
    mgr->LoadSceneBundle("Lobby", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(HolderCount("scenes/lobby.kelbund"), 1);

    mgr->LoadSceneBundle("Town", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 3; }));
    EXPECT_FALSE(IsOpen("scenes/lobby.kelbund"));
    EXPECT_EQ(HolderCount("scenes/town.kelbund"), 1);
    EXPECT_EQ(mgr->cur_scene, "appenter") << "opening the bundle switches nothing";

    // A refused path changes nothing.
    EXPECT_THROW(mgr->LoadSceneBundle("../Town", Record(got)), std::invalid_argument);
    EXPECT_EQ(mgr->m_PreScene, "scenes/Town");
    EXPECT_EQ(HolderCount("scenes/town.kelbund"), 1);
}

TEST_F(ScenesTest, DirectoryPathsNameTheBundleAndTheAsset) {
    mgr->LoadSceneSync("town/Market", binding::LuaFunction(), Fn("finish"));
    ASSERT_TRUE(RunUntil([&] { return Calls().find("finish") != std::string::npos; }));
    EXPECT_EQ(HolderCount("scenes/town/market.kelbund"), 1);
    EXPECT_NE(SceneObject::Find("Stall"), nullptr);
    EXPECT_EQ(mgr->cur_scene, "town/Market");
    EXPECT_EQ(mgr->m_PreScene, "scenes/town/Market");
}

TEST_F(ScenesTest, AMissingSceneBundleSwitchesNothingAndCallsNothing) {
    SceneObject::Create("Old");
    mgr->LoadSceneAsync("Nowhere", Fn("progress"), Fn("finish"));
    mgr->LoadSceneSync("Nowhere", Fn("progress"), Fn("finish"));
    Frames(20);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(mgr->cur_scene, "appenter");
    EXPECT_NE(SceneObject::Find("Old"), nullptr);
}

TEST_F(ScenesTest, LooseSceneFilesLoadWithoutABundle) {
    Corvane::AppConst::EidtorNotUseBundle = true;
    const std::string file = engine::Platform::Settings().appDataDir + "/scenes/Arena.scene";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << R"({"roots": [{"name": "Pit"}]})";
    SceneObject::Create("Old");

    // The direct switch starts at once: the scripts are told and the scene is loaded
    // inside the call.
    mgr->LoadSceneSync("Arena", binding::LuaFunction(), Fn("finish"));
    EXPECT_EQ(Calls(), "after:pool=0:old=true");
    EXPECT_NE(SceneObject::Find("Pit"), nullptr);
    EXPECT_EQ(mgr->cur_scene, "Arena");
    EXPECT_TRUE(mgr->m_PreScene.empty()) << "no bundle was opened";
    Frames(1);
    EXPECT_EQ(Calls(), "after:pool=0:old=true,finish:100");

    // A scene found nowhere: the routine still ends, as the engine gave no operation.
    mgr->LoadSceneAsync("Missing", Fn("progress"), Fn("finish"));
    Frames(2);
    EXPECT_EQ(mgr->cur_scene, "Missing");
    EXPECT_NE(SceneObject::Find("Pit"), nullptr);
    EXPECT_TRUE(Logged("scene 'Missing' is in no open scene bundle or scene file"));
}

// Without "GameManager" kept, a switch destroys the managers, the script host and the
// manager running the switch. Nothing may point at them afterwards: the registry reads
// null, and the engine's reset later finds no freed object (run under ASan).
TEST_F(ResourcesTest, ASwitchThatDestroysTheManagersLeavesNothingDangling) {
    StandardTree();
    Pack();
    for (const bool async : {true, false}) {
        SCOPED_TRACE(async ? "async" : "sync");
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Boot(/*withScripts=*/true);
        auto& facade = Corvane::AppFacade::Instance();
        facade.AddManager<PanelManager>(Corvane::ManagerName::Panel);
        auto* panels = facade.GetManager<PanelManager>(Corvane::ManagerName::Panel);
        std::string error;
        auto fish = engine::ObjectTemplate::Parse(R"({"name": "Fish"})", "Fish.prefab", "", error);
        panels->CollectEffect(panels->CreateFish(SceneObject::Create("Tank")->transform(), fish));
        auto* lua = facade.GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua)->lua.get();
        lua->DoString("function f() end; Game = { AfterSceneLoad = function() end }");
        lua_getglobal(lua->L(), "f");
        binding::LuaFunction f(lua->L(), -1);
        lua_pop(lua->L(), 1);
        if (async) {
            mgr->LoadSceneAsync("Lobby", f, f);
        } else {
            mgr->LoadSceneSync("Lobby", f, f);
        }
        f.Release();
        ASSERT_TRUE(RunUntil([] { return SceneObject::Find("Ground") != nullptr; }));
        Frames(3);
        EXPECT_EQ(SceneObject::Find("GameManager"), nullptr);
        EXPECT_EQ(facade.GetManager<Corvane::ResourceManager>(Corvane::ManagerName::Resource),
                  nullptr);
        EXPECT_EQ(facade.GetManager<PanelManager>(Corvane::ManagerName::Panel), nullptr);
        EXPECT_EQ(facade.GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua), nullptr);
    }
}

}  // namespace
