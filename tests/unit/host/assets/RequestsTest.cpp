// Asset requests: merging, delivery, the cache, the front-ends, loose assets and the
// instantiation operations.
#include <filesystem>
#include <fstream>

#include "Fixture.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/LayoutRect.h"
#include "host/shell/AppConst.h"

namespace fs = std::filesystem;
using Corvane::AssetList;

namespace {

// Makes a null asset visible as "(null)", so that lists with missing entries can be compared as
// text, with each gap in its place.
std::string NameOf(const std::shared_ptr<engine::Asset>& asset) {
    return asset == nullptr ? "(null)" : asset->name();
}

std::vector<std::string> Names(const AssetList& list) {
    std::vector<std::string> out;
    for (const auto& a : list) {
        out.push_back(NameOf(a));
    }
    return out;
}

void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST_F(ResourcesTest, RequestsForAClosedBundleMergeIntoOneOpening) {
    StandardTree();
    Pack();
    Boot();
    std::vector<std::string> order;
    // Both requests come before any frame, so the second finds the first one's pending entry and
    // joins it. Its dep_times of 2 becomes two holders after a single opening, and the callbacks
    // run in the order of the requests.
    mgr->LoadPrefab("UI/Button", [&](const AssetList& l) { order.push_back(NameOf(l[0])); });
    mgr->LoadPrefab("UI/Label", [&](const AssetList& l) { order.push_back(NameOf(l[0])); });
    EXPECT_EQ(mgr->m_LoadRequests.at("prefabs/ui.kelbund")->dep_times, 2);
    EXPECT_TRUE(order.empty());  // never inside the call
    ASSERT_TRUE(RunUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"Button", "Label"}));
    EXPECT_EQ(HolderCount("prefabs/ui.kelbund"), 2);
    EXPECT_EQ(CountLogged("add bundle prefabs/ui.kelbund cost time "), 1);

    // Open now: the first request holds the bundle and waits a frame, the second joins it.
    mgr->LoadPrefab("UI/Label", [&](const AssetList& l) { order.push_back(NameOf(l[0])); });
    mgr->LoadPrefab("UI/Button", [&](const AssetList& l) { order.push_back(NameOf(l[0])); });
    // Four requests end with three holders: the two that waited for the opening count one each,
    // but of the two made on the open bundle only the first takes a hold. The one that joins it
    // adds none.
    EXPECT_EQ(HolderCount("prefabs/ui.kelbund"), 3);
    Frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"Button", "Label", "Label", "Button"}));
    EXPECT_EQ(HolderCount("prefabs/ui.kelbund"), 3);
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
}

TEST_F(ResourcesTest, ACallbackAskingForTheSameBundleIsServedInTheSamePass) {
    StandardTree();
    Pack();
    Boot();
    std::vector<std::string> order;
    std::vector<std::int64_t> frames;
    auto note = [&](const std::string& what) {
        order.push_back(what);
        frames.push_back(engine::Application::Instance().frameCount());
    };
    mgr->LoadPrefab("UI/Button", [&](const AssetList&) {
        note("first");
        // This request joins the entry that is being served at that moment. It is placed after
        // "second" and runs once the outer callbacks have returned, not nested in this one, so
        // delivery must notice requests appended while it goes through the list.
        mgr->LoadPrefab("UI/Label", [&](const AssetList& l) { note("inner " + NameOf(l[0])); });
        note("first returns");
    });
    mgr->LoadPrefab("UI/Label", [&](const AssetList&) { note("second"); });
    ASSERT_TRUE(RunUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first returns", "second", "inner Label"}));
    // Frame numbers are noted in rising order, so equal ends mean that all four notes fell on the
    // same frame.
    EXPECT_EQ(frames.front(), frames.back());
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
}

TEST_F(ResourcesTest, AnEmptyNameArrayDeliversEveryAsset) {
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("ui", {}, Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(Names(got[0]), (std::vector<std::string>{"Button", "Label"}));
    // Named by the last part of their paths, which is what the cache keys carry.
    EXPECT_NE(
        mgr->GetAssetCachePrintStr().find(",prefabs/ui/Button.prefab,prefabs/ui/Label.prefab,"),
        std::string::npos);
}

TEST_F(ResourcesTest, CachedAssetsAreServedAgainAfterTheirBundleReopens) {
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("UI/Button", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    // Holding the pointer keeps the handle valid after the engine object is destroyed, so
    // IsAlive() can still be asked. It also keeps the address in use, so the later comparison with
    // the second object cannot match by chance.
    const std::shared_ptr<engine::Asset> first = got[0][0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mgr->GetAssetCacheSize(), 1);

    // Closed thoroughly: the object is destroyed, so the next request loads it afresh.
    mgr->UnloadAssetBundle("prefabs/ui", true);
    ASSERT_FALSE(IsOpen("prefabs/ui.kelbund"));
    EXPECT_FALSE(first->IsAlive());
    mgr->LoadPrefab("UI/Button", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
    const std::shared_ptr<engine::Asset> second = got[1][0];
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->IsAlive());
    // Still one: the fresh object replaces the dead one under the same key and does not take
    // another slot.
    EXPECT_EQ(mgr->GetAssetCacheSize(), 1);

    // Closed without destroying its objects, then opened again: the cached object.
    mgr->UnloadAssetBundle("prefabs/ui");
    ASSERT_FALSE(IsOpen("prefabs/ui.kelbund"));
    mgr->LoadPrefab("UI/Button", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 3; }));
    // Three openings: the first and one after each unload. The bundle is opened again even when
    // the asset itself then comes from the cache.
    EXPECT_EQ(CountLogged("add bundle prefabs/ui.kelbund cost time "), 3);
    EXPECT_EQ(got[2][0], second);
    EXPECT_TRUE(second->IsAlive());

    // A name the bundle lacks is a null entry, cached as such.
    mgr->LoadPrefab("ui", {"Missing", "Label"}, Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 4; }));
    EXPECT_EQ(Names(got[3]), (std::vector<std::string>{"(null)", "Label"}));
    // Button from before, plus Missing and Label. The null entry takes a slot like a real asset.
    EXPECT_EQ(mgr->GetAssetCacheSize(), 3);
    EXPECT_NE(mgr->GetAssetCachePrintStr().find("prefabs/ui/Missing.prefab,"), std::string::npos);
}

TEST_F(ResourcesTest, TheCachePrintoutShowsItsSlots) {
    // Must be set before the manager is made, since its constructor fixes the number of slots. An
    // empty slot prints its index, hence "0,1,2," for three.
    Corvane::AppConst::AssetCacheSize = 3;
    StandardTree();
    Pack();
    AddManager();
    EXPECT_EQ(mgr->GetAssetCachePrintStr(), "0,1,2,");
    EXPECT_EQ(mgr->GetAssetCacheSize(), 0);
    Boot();
    // The manifest bundle's name has no extension to cut: its manifest is not cached.
    EXPECT_EQ(mgr->GetAssetCachePrintStr(), "0,1,2,");

    Corvane::AppConst::AssetCacheSize = 10;  // read once, at construction
    std::vector<AssetList> got;
    mgr->LoadPrefab("ui", {"Button", "Label"}, Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    // The oldest slot is printed first and the newest last. Button takes slot 0 and moves to the
    // end, then Label takes slot 1, which leaves the empty slot 2 in front. Still three slots, so
    // the new size of 10 had no effect.
    EXPECT_EQ(mgr->GetAssetCachePrintStr(), "2,prefabs/ui/Button.prefab,prefabs/ui/Label.prefab,");
    mgr->ClearAllCache();
    EXPECT_EQ(mgr->GetAssetCacheSize(), 2);
    mgr->LoadPrefab("Root", Record(got));  // takes the oldest slot
    ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
    // Root has just replaced the empty slot, giving Button, Label, Root. The hit moves Button to
    // the end, so Label is now the next to be replaced.
    mgr->LoadPrefab("UI/Button", Record(got));  // a hit: most recently used again
    ASSERT_TRUE(RunUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(mgr->GetAssetCachePrintStr(),
              "prefabs/ui/Label.prefab,prefabs/_prefabs/Root.prefab,prefabs/ui/Button.prefab,");
}

TEST_F(ResourcesTest, FrontEndsBuildBundleAndAssetNames) {
    StandardTree();
    Pack();
    Boot();
    struct Case {
        std::function<void()> call;
        std::string bundle;
        std::vector<std::string> names;
    };
    // The last "/" separates bundle from asset. The bundle part is lower-cased and the asset part
    // keeps its case: "Icons/Coin" gives prefabs/textureprefab/icons.kelbund and Coin.prefab.
    // Without a "/", a prefab goes to the _prefabs bundle, while a texture leaves the folder part
    // empty. The callbacks are empty because only the names matter.
    const std::vector<Case> cases = {
        {[&] { mgr->LoadPrefab("UI/Button", Corvane::AssetCallback()); },
         "prefabs/ui.kelbund",
         {"Button.prefab"}},
        {[&] { mgr->LoadPrefab("Root", binding::LuaFunction()); },
         "prefabs/_prefabs.kelbund",
         {"Root.prefab"}},
        {[&] {
             mgr->LoadPrefab("UI", {"Button", "label"}, binding::LuaFunction());
         },
         "prefabs/ui.kelbund",
         {"Button.prefab", "label.prefab"}},
        {[&] { mgr->LoadTexture("coin", {}); }, "prefabs/textureprefab/.kelbund", {"coin.prefab"}},
        {[&] { mgr->LoadTexture("Icons/Coin", {}); },
         "prefabs/textureprefab/icons.kelbund",
         {"Coin.prefab"}},
        {[&] { mgr->LoadTexture("Icons", {"coin"}, {}); },
         "prefabs/textureprefab/icons.kelbund",
         {"coin.prefab"}},
    };
    for (const Case& c : cases) {
        // The names are read from the pending entry, so they must be checked before a frame runs.
        // Each case is then run to its end, so that the next one starts with an empty request map.
        c.call();
        ASSERT_EQ(mgr->m_LoadRequests.count(c.bundle), 1u) << c.bundle;
        EXPECT_EQ(mgr->m_LoadRequests.at(c.bundle)->request_list.back().assetNames, c.names)
            << c.bundle;
        ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
    }
    EXPECT_TRUE(IsOpen("prefabs/textureprefab/icons.kelbund"));
    // No such bundle was packed, so this opening fails. Its entry is removed all the same, which
    // is what lets the wait in the loop end.
    EXPECT_TRUE(Logged("OnLoadAsset--->>>prefabs/textureprefab/.kelbund"));
}

TEST_F(ResourcesTest, InstantiationOperations) {
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("UI/Button", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    auto button = std::dynamic_pointer_cast<engine::ObjectTemplate>(got[0][0]);
    ASSERT_NE(button, nullptr);

    engine::SceneObject* instance = mgr->GetInstance(button.get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->name(), "Button");
    EXPECT_EQ(instance->childCount(), 1u);
    EXPECT_EQ(mgr->GetInstance(nullptr), nullptr);

    engine::SceneObject* parent = engine::SceneObject::Create("Panel");
    engine::LayoutRect* rect = mgr->AddPrefabChild(parent, button.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->sceneObject()->parent(), parent);
    // The new child is given a neutral placement under its parent: no offset, no extra size and a
    // scale of one.
    EXPECT_EQ(rect->anchoredPosition(), (engine::Vec2{0, 0}));
    EXPECT_EQ(rect->sizeDelta(), (engine::Vec2{0, 0}));
    EXPECT_EQ(rect->localScale(), (engine::Vec3{1, 1, 1}));
    EXPECT_EQ(rect->sceneObject()->transform(), rect) << "the rectangle is the placement";
    EXPECT_EQ(mgr->AddPrefabChild(nullptr, button.get()), nullptr);
    mgr->AddPrefabChild(parent, button.get());
    ASSERT_EQ(parent->childCount(), 2u);

    // A raw pointer would dangle once the child is destroyed; the Ref gives null instead. The
    // children leave the parent's list within the call, and their destruction is checked a frame
    // later.
    engine::Ref<engine::SceneObject> child(parent->GetChild(0));
    mgr->RemoveAllChildren(parent);
    EXPECT_EQ(parent->childCount(), 0u);
    Frames(1);
    EXPECT_EQ(child.Get(), nullptr);
    mgr->RemoveAllChildren(nullptr);

    auto* ui = mgr->m_LoadedAssetBundles.at("prefabs/ui.kelbund")->m_AssetBundle.get();
    // The name may carry the extension. A name the bundle lacks and a null bundle both give null,
    // so callers have to test the result before using it.
    EXPECT_EQ(mgr->LoadGoFromBundle(ui, "Label.prefab")->name(), "Label");
    EXPECT_EQ(mgr->LoadGoFromBundle(ui, "Missing"), nullptr);
    EXPECT_EQ(mgr->LoadGoFromBundle(nullptr, "Label"), nullptr);
}

TEST_F(ResourcesTest, LooseAssetModeReadsTemplateFilesAFrameLater) {
    // Set before the manager is made and used. Requests then read template files below the
    // application's data folder, and neither a bundle nor a manifest is needed.
    Corvane::AppConst::EidtorNotUseBundle = true;
    const std::string assets = engine::Platform::Settings().appDataDir + "/";
    WriteText(assets + "prefabs/ui/Button.prefab", R"({"name": "Button"})");
    WriteText(assets + "prefabs/ui/sub/Deep.prefab", R"({"name": "Deep"})");
    WriteText(assets + "prefabs/ui/notes.txt", "not a template");
    WriteText(assets + "prefabs/Root.prefab", R"({"name": "Root"})");
    WriteText(assets + "prefabs/bad/Broken.prefab", "{");
    WriteText(assets + "prefabs/textureprefab/icons/coin.prefab", R"({"name": "coin"})");
    AddManager();  // no bundles, no manifest

    std::vector<AssetList> got;
    // An empty name array takes in the subfolders too, which is why Deep is expected, and skips
    // files that are not templates, such as notes.txt.
    mgr->LoadPrefab("ui", {}, Record(got));
    mgr->LoadPrefab("Root", Record(got));
    mgr->LoadPrefab("ui", {"Button", "Missing"}, Record(got));
    mgr->LoadPrefab("bad", {"Broken"}, Record(got));
    // In this mode a name that leaves the content folder does not throw as it does with bundles:
    // the request is logged as refused and delivers a single null.
    mgr->LoadPrefab("../../escape", {"x"}, Record(got));
    EXPECT_TRUE(got.empty());
    Frames(1);
    // One frame serves all five requests in the order they were made, and the failed ones are
    // delivered too, with nulls in place of their assets. The size is asserted because the lines
    // below index into the list.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(Names(got[0]), (std::vector<std::string>{"Button", "Deep"}));
    EXPECT_EQ(Names(got[1]), (std::vector<std::string>{"Root"}));
    EXPECT_EQ(Names(got[2]), (std::vector<std::string>{"Button", "(null)"}));
    EXPECT_EQ(Names(got[3]), (std::vector<std::string>{"(null)"}));
    EXPECT_EQ(Names(got[4]), (std::vector<std::string>{"(null)"}));
    EXPECT_TRUE(Logged("prefabs/bad/Broken.prefab"));
    EXPECT_TRUE(Logged("is refused"));
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
    EXPECT_TRUE(mgr->m_LoadedAssetBundles.empty());
}
