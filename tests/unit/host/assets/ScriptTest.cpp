// What scripts receive: arrays of loaded objects, the bundle itself for a request that
// named nothing from a bundle without assets, both callbacks in order, and script errors
// inside callbacks kept from the other deliveries; the templates they receive are what
// the panel manager's effect pool takes.
#include <filesystem>
#include <fstream>

#include "Fixture.h"
#include "engine/assets/BundleWriter.h"
#include "host/assets/PanelManager.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"

namespace {

// Goes through the registered LuaManager, so call it only after Boot or AddManager has run with
// scripts.
binding::LuaState& Lua() {
    auto* host =
        Corvane::AppFacade::Instance().GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua);
    return *host->lua;
}

}  // namespace

TEST_F(ResourcesTest, ScriptsReceiveArraysAndTheBundle) {
    StandardTree();
    Pack();
    std::filesystem::create_directories(DataDir() + "prefabs");
    // The empty bundle is written straight into the data directory after packing, since it has no
    // source assets to pack from.
    engine::BundleWriter empty("prefabs/none.kelbund");
    std::string error;
    ASSERT_TRUE(empty.Write(DataDir() + "prefabs/none.kelbund", error)) << error;
    Boot(/*withScripts=*/true);

    // Results go into the global got, so the later script can check them. With an empty name list
    // and one callback, the bundle "none" delivers itself; the trailing nil in the next call
    // selects the form with a host callback, which gets an empty array instead. The closing assert
    // shows that requests only queue here.
    Lua().DoString(R"(
        local mgr = Corvane.LuaHelper.GetResManager()
        got = {}
        mgr:LoadPrefab("ui", {}, function(objs) got.all = objs end)
        mgr:LoadPrefab("UI/Button", function(objs) got.one = objs end)
        mgr:LoadPrefab("none", {}, function(b) got.bundle = b end)
        mgr:LoadPrefab("none", {}, function(objs) got.hostEmpty = objs end, nil)
        got.order = {}
        mgr:LoadPrefab("ui", {"Label"}, function(objs) table.insert(got.order, "host") end,
                       function(objs) table.insert(got.order, "script") end)
        mgr:LoadPrefab("ui", {"Label"}, function(objs) error("boom") end)
        mgr:LoadPrefab("ui", {"Button"}, function(objs) got.afterError = objs end)
        assert(got.all == nil and got.one == nil, "never inside the call")
    )");
    // An empty request table means the loads are done; the extra frame below lets callbacks that
    // are still waiting run.
    ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
    Frames(1);
    // A failed assert in the script comes out of DoString as an exception, so EXPECT_NO_THROW
    // turns it into a test failure with the Lua message.
    EXPECT_NO_THROW(Lua().DoString(R"(
        local mgr = Corvane.LuaHelper.GetResManager()
        assert(#got.all == 2, "every asset of the bundle")
        assert(#got.one == 1, "one template")
        assert(type(got.bundle) == "userdata", "the bundle itself: " .. type(got.bundle))
        assert(mgr:LoadGoFromBundle(got.bundle, "Button") == nil, "nothing in it")
        assert(type(got.hostEmpty) == "table" and #got.hostEmpty == 0, "the host form: an empty array")
        assert(#got.order == 2 and got.order[1] == "host" and got.order[2] == "script", "host first")
        assert(got.afterError ~= nil, "a failing callback keeps the others")
        local instance = mgr:GetInstance(got.one[1])
        assert(instance ~= nil and instance.name == "Button", "an instance of the template")
        local parent = Engine.SceneObject.Create("Parent")
        local rect = mgr:AddPrefabChild(parent, got.one[1])
        assert(rect ~= nil and rect.sceneObject.name == "Button", "the new child's rectangle")
        mgr:RemoveAllChildren(parent)
        assert(mgr:GetInstance(nil) == nil)
    )"));
    EXPECT_TRUE(Logged("boom"));
}

TEST_F(ResourcesTest, DeliveredTemplatesFeedTheEffectPool) {
    StandardTree();
    Pack();
    Boot(/*withScripts=*/true);
    // The panel manager is added by hand here, and must be registered before the script asks
    // LuaHelper for it.
    Corvane::AppFacade::Instance().AddManager<Corvane::PanelManager>(Corvane::ManagerName::Panel);
    Lua().DoString(R"(
        Corvane.LuaHelper.GetResManager():LoadPrefab("UI/Button", function(objs) button = objs[1] end)
    )");
    ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
    Frames(1);
    // The idle count goes from 0 to 1 when first is collected. CreateFish then takes that same
    // instance back although CreateEffect made it, so the pool is shared between the kinds for one
    // template. With nothing idle left, CreateParticle has to build a new object.
    EXPECT_NO_THROW(Lua().DoString(R"(
        local panels = Corvane.LuaHelper.GetPanelManager()
        local parent = Engine.SceneObject.Create("Panel").transform
        local first = panels:CreateEffect(parent, button, true)
        assert(first ~= nil, "an instance of the delivered template")
        panels:CollectEffect(first)
        assert(panels:GetCacheCount() == 1, "one idle instance")
        assert(panels:CreateFish(parent, button) == first, "the idle instance comes back")
        assert(panels:CreateParticle(parent, button) ~= first, "a fresh one when none is idle")
    )"));
}

TEST_F(ResourcesTest, LooseAssetsReachScriptsHostCallbackFirst) {
    // With this switch on, assets are read as loose files below appDataDir, so the test neither
    // packs nor boots from bundles. It is set before the manager is added.
    Corvane::AppConst::EidtorNotUseBundle = true;
    const std::string assets = engine::Platform::Settings().appDataDir + "/prefabs/";
    std::filesystem::create_directories(assets + "textureprefab/icons");
    std::ofstream(assets + "textureprefab/icons/coin.prefab") << R"({"name": "coin"})";
    AddManager(/*withScripts=*/true);
    // Both texture requests reach the coin.prefab written under textureprefab/icons: "icons/coin"
    // names the file, while "icons" with an empty list asks for everything in that directory. Even
    // loose files, which need no bundle load, are not delivered inside the call.
    Lua().DoString(R"(
        local mgr = Corvane.LuaHelper.GetResManager()
        order = {}
        mgr:LoadPrefab("textureprefab/icons", {"coin"}, function(objs) order[#order + 1] = "host" end,
                       function(objs) order[#order + 1] = "script " .. #objs end)
        mgr:LoadTexture("icons/coin", function(objs) order[#order + 1] = "texture " .. #objs end)
        mgr:LoadTexture("icons", {}, function(objs) order[#order + 1] = "all " .. #objs end)
        assert(#order == 0)
    )");
    Frames(1);
    // The order is that of the requests, with the host callback ahead of the script one within a
    // request. Each count is 1 because coin is the only file in the directory.
    EXPECT_NO_THROW(Lua().DoString(R"(
        assert(table.concat(order, ",") == "host,script 1,texture 1,all 1", table.concat(order, ","))
    )"));
}
