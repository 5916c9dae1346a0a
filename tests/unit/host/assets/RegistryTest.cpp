// The bundle registry: name resolution, initialisation, where bundles are looked up,
// dependencies with their holder counts, unloading, and the ways an opening fails.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Fixture.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Application.h"
#include "engine/web/WebRequest.h"
#include "host/shell/Util.h"

namespace fs = std::filesystem;
using Corvane::AssetList;
using Corvane::LoadRequestInfo;

namespace {

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before the function returns and a bundle opening can look for it. Binary mode keeps
// the bytes as given, which matters for the malformed archives below.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Gives "(none)" for a null asset or one that is not a template, and "Untagged" for a template
// whose root has no tag. A wrong copy of a bundle therefore shows up as a readable mismatch and
// not as a crash.
std::string TagOf(const std::shared_ptr<engine::Asset>& asset) {
    auto t = std::dynamic_pointer_cast<engine::ObjectTemplate>(asset);
    return t == nullptr ? "(none)" : t->root().value("tag", std::string("Untagged"));
}

}  // namespace

// A bundle takes its name from the folder of its prefabs: prefabs/a/chat/Two.prefab goes into
// prefabs/a/chat.kelbund. Two folders end in "chat" here so that a bare "chat" has two candidates,
// and the b folder is written first to show that creation order does not decide between them.
TEST_F(ResourcesTest, NamesResolveToFullBundleNames) {
    Source("prefabs/b/chat/One.prefab", R"({"name": "One"})");
    Source("prefabs/a/chat/Two.prefab", R"({"name": "Two"})");
    Source("prefabs/ui/Three.prefab", R"({"name": "Three"})");
    Pack();
    AddManager();
    // Without the manifest only names with a "/" resolve.
    EXPECT_EQ(mgr->GetRealAssetPath("StreamingAssets"), "StreamingAssets");
    // Resolution with a "/" works on the text alone: the name is lower-cased and gets the
    // extension if it lacks one. No prefabs/ui/chat bundle was packed, so a resolved name does not
    // prove that the bundle exists.
    EXPECT_EQ(mgr->GetRealAssetPath("Prefabs/UI/Chat"), "prefabs/ui/chat.kelbund");
    EXPECT_EQ(mgr->GetRealAssetPath("prefabs/ui.kelbund"), "prefabs/ui.kelbund");
    EXPECT_EQ(mgr->GetRealAssetPath("chat"), std::nullopt);

    Boot();
    // A bare name: the first bundle in manifest order whose last part matches.
    EXPECT_EQ(mgr->GetRealAssetPath("Chat"), "prefabs/a/chat.kelbund");
    EXPECT_EQ(mgr->GetRealAssetPath("chat.kelbund"), "prefabs/a/chat.kelbund");
    // Three is an asset inside prefabs/ui, and bare names are matched against bundles, not against
    // their contents. The next line shows that the manifest's own name is recognised only in its
    // exact case.
    EXPECT_EQ(mgr->GetRealAssetPath("three"), std::nullopt);
    EXPECT_EQ(mgr->GetRealAssetPath("streamingassets"), std::nullopt);
}

TEST_F(ResourcesTest, InitializeReadsTheManifestOnALaterFrame) {
    StandardTree();
    Pack();
    AddManager();
    bool ready = false;
    mgr->Initialize("StreamingAssets", [&] { ready = true; });
    // The callback must not run inside Initialize(), while both base addresses and the pending
    // entry must be in place as soon as it returns, before any frame has run.
    EXPECT_FALSE(ready);
    EXPECT_EQ(mgr->m_BaseDownloadingURL, "file://" + Corvane::Util::DataPath());
    EXPECT_EQ(mgr->m_ResDownloadingURL, PackageDir() + "/");
    EXPECT_EQ(mgr->m_LoadRequests.count("StreamingAssets"), 1u);

    ASSERT_TRUE(RunUntil([&] { return ready; }));
    ASSERT_NE(mgr->m_AssetBundleManifest, nullptr);
    EXPECT_EQ(mgr->m_AssetBundleManifest->GetAllDependencies("prefabs/a.kelbund"),
              std::vector<std::string>{"prefabs/shared.kelbund"});
    // The manifest bundle stays registered as open with one holder, so it counts in the totals
    // that the unloading messages report. It gets no entry in m_Dependencies.
    EXPECT_EQ(HolderCount("StreamingAssets"), 1);
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
    EXPECT_TRUE(mgr->m_Dependencies.empty());
    EXPECT_TRUE(Logged("add bundle StreamingAssets cost time "));
}

TEST_F(ResourcesTest, AMissingManifestNeverCallsBack) {
    AddManager();
    bool ready = false;
    mgr->Initialize("StreamingAssets", [&] { ready = true; });
    // A fixed number of frames, because there is no event to wait for: the callback is expected to
    // stay silent. The log lines and the emptied request map show that the opening did end and is
    // not merely still pending.
    Frames(20);
    EXPECT_FALSE(ready);
    EXPECT_EQ(mgr->m_AssetBundleManifest, nullptr);
    EXPECT_TRUE(Logged("bundle is null :StreamingAssets"));
    EXPECT_TRUE(Logged("OnLoadAsset--->>>StreamingAssets"));
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
}

TEST_F(ResourcesTest, TheDataDirectoryComesBeforeThePackage) {
    StandardTree();
    Pack();
    // A later build with a changed Button, installed in the data directory.
    Source("prefabs/ui/Button.prefab", R"({"name": "Button", "tag": "FromData"})");
    // The second build goes to a directory of its own, and only its ui bundle is copied into the
    // data directory. The package keeps the first build, so the tag tells which of the two copies
    // was opened.
    Pack(root + "/update");
    fs::create_directories(DataDir() + "prefabs");
    fs::copy_file(root + "/update/prefabs/ui.kelbund", DataDir() + "prefabs/ui.kelbund");
    Boot();

    std::vector<AssetList> ui, a;
    mgr->LoadPrefab("UI/Button", Record(ui));
    mgr->LoadPrefab("a", {"PanelA"}, Record(a));
    ASSERT_TRUE(RunUntil([&] { return ui.size() == 1 && a.size() == 1; }));
    EXPECT_EQ(TagOf(ui[0][0]), "FromData");
    EXPECT_EQ(mgr->m_LoadedAssetBundles.at("prefabs/ui.kelbund")->m_AssetBundle->origin(),
              "file://" + Corvane::Util::DataPath() + "prefabs/ui.kelbund");
    EXPECT_EQ(mgr->m_LoadedAssetBundles.at("prefabs/a.kelbund")->m_AssetBundle->origin(),
              PackageDir() + "/prefabs/a.kelbund");
}

TEST_F(ResourcesTest, OnTheWindowsEditorTheDataDirectoryIsOnTheEmulatedDrive) {
    // The platform has to be chosen before anything asks for the data path, since DataPath()
    // depends on it. DataDir() gives the real directory that stands in for c:/corvane/ on the test
    // host.
    engine::Platform::Settings().kind = engine::PlatformKind::EditorWindows;
    StandardTree();
    Pack();
    ASSERT_EQ(Corvane::Util::DataPath(), "c:/corvane/");
    fs::create_directories(DataDir() + "prefabs");
    for (const char* name : {"prefabs/a.kelbund", "prefabs/shared.kelbund"}) {
        fs::copy_file(PackageDir() + "/" + name, DataDir() + name);
    }
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("a", {"PanelA"}, Record(got));  // shared by the file route
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    // The requested bundle reports the emulated c: address, while its dependency, opened by the
    // file route, reports the real directory behind it. Both were copied above, so neither has to
    // come from the package.
    EXPECT_EQ(mgr->m_LoadedAssetBundles.at("prefabs/a.kelbund")->m_AssetBundle->origin(),
              "file://c:/corvane/prefabs/a.kelbund");
    EXPECT_EQ(mgr->m_LoadedAssetBundles.at("prefabs/shared.kelbund")->m_AssetBundle->origin(),
              DataDir() + "prefabs/shared.kelbund");
}

TEST_F(ResourcesTest, ASharedDependencyOpensOnceAndEachDependentHoldsIt) {
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> a, b;
    mgr->LoadPrefab("a", {"PanelA"}, Record(a));
    mgr->LoadPrefab("b", {"PanelB"}, Record(b));
    // One pending entry for the dependency, standing for both dependents.
    ASSERT_EQ(mgr->m_LoadRequests.count("prefabs/shared.kelbund"), 1u);
    // Each dependent adds one to dep_times, and on opening that number becomes the holder count:
    // two dependents, one opening, two holders.
    EXPECT_EQ(mgr->m_LoadRequests.at("prefabs/shared.kelbund")->dep_times, 2);
    ASSERT_TRUE(RunUntil([&] { return a.size() == 1 && b.size() == 1; }));
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 2);
    EXPECT_EQ(HolderCount("prefabs/a.kelbund"), 1);
    EXPECT_EQ(HolderCount("prefabs/b.kelbund"), 1);
    EXPECT_EQ(mgr->m_Dependencies.at("prefabs/a.kelbund"),
              std::vector<std::string>{"prefabs/shared.kelbund"});
    EXPECT_TRUE(mgr->m_LoadRequests.empty());

    // Emptied so that the exact comparison sees only the messages of the unloading that follows.
    lines.clear();
    // The four open bundles are the manifest, shared, a and b. Closing a lowers shared from two
    // holders to one, so shared stays open and three bundles remain.
    mgr->UnloadAssetBundle("prefabs/a");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "4 assetbundle(s) in memory before unloading prefabs/a.kelbund",
                         "prefabs/a.kelbund has been unloaded successfully",
                         "3 assetbundle(s) in memory after unloading prefabs/a.kelbund"}));
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 1);
    EXPECT_EQ(mgr->m_Dependencies.count("prefabs/a.kelbund"), 0u);

    lines.clear();
    // Now b goes from one holder to none, and so does shared, its dependency. The bundle is
    // reported before its dependency, and only the manifest bundle is left.
    mgr->UnloadAssetBundle("prefabs/b.kelbund", true);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "3 assetbundle(s) in memory before unloading prefabs/b.kelbund",
                         "prefabs/b.kelbund has been unloaded successfully",
                         "prefabs/shared.kelbund has been unloaded successfully",
                         "1 assetbundle(s) in memory after unloading prefabs/b.kelbund"}));
    // Closed thoroughly: what was loaded from it is destroyed.
    EXPECT_FALSE(b[0][0]->IsAlive());
    // The asset of a outlives its bundle because a was unloaded without the second argument, which
    // is what asks for loaded objects to be destroyed.
    EXPECT_TRUE(a[0][0]->IsAlive());
}

TEST_F(ResourcesTest, OnlyTheFirstUnloadReleasesTheDependencies) {
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("a", {"PanelA"}, Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    // Found open: the bundle and each of its dependencies gain a holder at once.
    mgr->LoadPrefab("a", {"PanelA"}, Record(got));
    EXPECT_EQ(HolderCount("prefabs/a.kelbund"), 2);
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 2);
    ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));

    // The first unload takes a and shared from two holders to one each and erases the dependency
    // record of a. The second takes a to zero and closes it, but finds no record to follow, so
    // shared keeps its one holder.
    mgr->UnloadAssetBundle("prefabs/a");
    EXPECT_EQ(HolderCount("prefabs/a.kelbund"), 1);
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 1);
    EXPECT_EQ(mgr->m_Dependencies.count("prefabs/a.kelbund"), 0u);
    mgr->UnloadAssetBundle("prefabs/a");
    EXPECT_FALSE(IsOpen("prefabs/a.kelbund"));
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 1);

    lines.clear();
    mgr->UnloadAssetBundle("nothing");  // cannot be resolved: no effect, no message
    mgr->UnloadAllBundle();
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(IsOpen("prefabs/shared.kelbund"));
}

TEST_F(ResourcesTest, ABundleWaitsAFrameEvenWhenItsDependenciesAreOpen) {
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("shared", {"Icon"}, Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    // Starts the count from zero, so that the single request seen in flight later can only belong
    // to bundle a.
    ASSERT_EQ(engine::WebRequest::InFlightCount(), 0u);

    mgr->LoadPrefab("a", {"PanelA"}, Record(got));
    // The hold on the open dependency is taken inside the call, before the dependent's own request
    // starts. That request appears one frame later, even though there is nothing left to wait for.
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 2);
    EXPECT_EQ(engine::WebRequest::InFlightCount(), 0u);
    Frames(1);
    EXPECT_EQ(engine::WebRequest::InFlightCount(), 1u);
    ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
}

TEST_F(ResourcesTest, ACycleOfPendingBundlesEndsAfterSixHundredChecks) {
    StandardTree();
    Pack();
    Boot();
    // Both bundles registered as being requested before either opening starts: each
    // opening finds the other pending and waits for it.
    int calls = 0;
    std::vector<std::shared_ptr<LoadRequestInfo>> entries;
    for (const char* name : {"prefabs/c1.kelbund", "prefabs/c2.kelbund"}) {
        auto entry = std::make_shared<LoadRequestInfo>();
        // One for the request pushed below. The entry is shared between the map and the routine,
        // so whatever the other bundle's opening adds to it through the map is seen by both.
        entry->dep_times = 1;
        entry->request_list.push_back(
            {engine::AssetType::Template, {}, {}, [&](const AssetList&) { ++calls; }});
        mgr->m_LoadRequests[name] = entry;
        entries.push_back(entry);
    }
    mgr->StartRoutine(
        mgr->OnLoadAsset("prefabs/c1.kelbund", entries[0], engine::AssetType::Template));
    mgr->StartRoutine(
        mgr->OnLoadAsset("prefabs/c2.kelbund", entries[1], engine::AssetType::Template));
    // One from the entry's own request and one from c2, whose opening found c1 pending and joined
    // it as a dependent. The routines run up to their first wait inside StartRoutine(), so this
    // holds before any frame.
    EXPECT_EQ(mgr->m_LoadRequests.at("prefabs/c1.kelbund")->dep_times, 2);

    // In English: "Why has this waited ten thousand years (600 frames)? Check whether there is a
    // circular dependency!" The log puts the bundle name directly in front of it.
    const std::string text = "怎么等待了一万年（600帧）？检查下是不是循环依赖了！";
    Frames(598);  // the first check ran inside the call, the 599th in this last frame
    EXPECT_FALSE(Logged(text));
    // The 600th check: one inside the call, 598 in the frames above and this one. It logs the
    // message and gives up waiting; the failure itself is reported a frame later, and the
    // callbacks are dropped.
    Frames(1);
    EXPECT_TRUE(Logged("prefabs/c1.kelbund" + text));
    EXPECT_TRUE(Logged("prefabs/c2.kelbund" + text));
    Frames(1);
    EXPECT_TRUE(Logged("OnLoadAsset--->>>prefabs/c1.kelbund"));
    EXPECT_TRUE(Logged("OnLoadAsset--->>>prefabs/c2.kelbund"));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
    EXPECT_FALSE(IsOpen("prefabs/c1.kelbund"));
    EXPECT_FALSE(IsOpen("prefabs/c2.kelbund"));
}

TEST_F(ResourcesTest, RequestsForACycleMergeIntoThePendingDependency) {
    StandardTree();
    Pack();
    Boot();
    // The first request opens c2 as its dependency; the second joins that entry, so
    // both are served without a mutual wait.
    std::vector<AssetList> c1, c2;
    mgr->LoadPrefab("c1", {"X"}, Record(c1));
    mgr->LoadPrefab("c2", {"Y"}, Record(c2));
    EXPECT_EQ(mgr->m_LoadRequests.at("prefabs/c2.kelbund")->dep_times, 2);
    ASSERT_TRUE(RunUntil([&] { return c1.size() == 1 && c2.size() == 1; }));
    // The holders of c2 are c1, which depends on it, and the direct request. The single holder of
    // c1 is its own request: c2, opened as a dependency, took no hold on c1 in return, which is
    // what keeps the two from waiting for each other.
    EXPECT_EQ(HolderCount("prefabs/c2.kelbund"), 2);
    EXPECT_EQ(HolderCount("prefabs/c1.kelbund"), 1);
}

// Twenty requests with dependencies, the second time while every core is kept busy: all
// are served, and on the same frames (bundles open on worker threads, but a headless
// frame waits for the openings due in it).
TEST_F(ResourcesTest, RequestsWithDependenciesAreServedOnTheSameFramesUnderLoad) {
    // Twenty requests over five kinds make four of each, so repeated requests, shared dependencies
    // and the cycle all overlap.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"a", "PanelA"}, {"b", "PanelB"}, {"c1", "X"}, {"c2", "Y"}, {"ui", "Button"}};
    // Builds the whole tree anew and returns the frame of each delivery in order of arrival.
    // Frames are counted from the start of the run, so that two runs can be compared whatever the
    // application's counter stood at.
    auto serve = [&] {
        StandardTree();
        Pack();
        Boot();
        std::vector<std::int64_t> frames;
        const std::int64_t start = engine::Application::Instance().frameCount();
        for (int i = 0; i < 20; ++i) {
            const auto& [bundle, asset] = kinds[i % kinds.size()];
            mgr->LoadPrefab(bundle, {asset}, [&frames, start](const AssetList& objects) {
                EXPECT_EQ(objects.size(), 1u);
                frames.push_back(engine::Application::Instance().frameCount() - start);
            });
        }
        // The result is not tested here. A run that falls short returns fewer than twenty frames,
        // which the size check catches for the first run and the comparison at the end for the
        // second.
        RunUntil([&] { return frames.size() == 20; });
        return frames;
    };
    const std::vector<std::int64_t> quiet = serve();
    ASSERT_EQ(quiet.size(), 20u);

    // Replaces the fixture's state within one test, so that the second run does not find bundles
    // opened by the first. The framework's own TearDown() afterwards pairs with this SetUp().
    TearDown();
    SetUp();
    std::atomic<bool> stop{false};
    std::vector<std::jthread> load;
    // Two spinning threads per core, and at least four: hardware_concurrency() may return 0 when
    // the number is unknown, so 8 cores give 16 threads and an unknown number gives 4.
    for (unsigned i = 0; i < 2 * std::max(2u, std::thread::hardware_concurrency()); ++i) {
        load.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    const std::vector<std::int64_t> loaded = serve();
    // The flag must be set before the threads are cleared: a jthread joins in its destructor, and
    // these loops watch only this flag, not a stop token. For the same reason no ASSERT may return
    // from the test while they run.
    stop = true;
    load.clear();
    EXPECT_EQ(loaded, quiet);
}

TEST_F(ResourcesTest, ADependencyThatCannotBeOpenedDropsItsDependents) {
    StandardTree();
    Pack();
    // A malformed archive in the data directory comes before the package's good copy.
    WriteText(DataDir() + "prefabs/shared.kelbund", "this is not an archive");
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("a", {"PanelA"}, Record(got));
    mgr->LoadPrefab("shared", {"Icon"}, Record(got));  // waits in the dependency's entry
    // No callback is expected, so the emptied request map is the sign that both openings have
    // ended. The two extra frames would expose a late delivery.
    ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
    Frames(2);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(Logged("bundle is null :prefabs/shared.kelbund"));
    // The missing space before "not loaded" is part of the message as logged; the text has to
    // match exactly.
    EXPECT_TRUE(Logged("prefabs/a.kelbund dependent: prefabs/shared.kelbundnot loaded"));
    EXPECT_TRUE(Logged("OnLoadAsset--->>>prefabs/a.kelbund"));
    // Opened, but its request was dropped: no holder, closed by the first unload.
    EXPECT_EQ(HolderCount("prefabs/a.kelbund"), 0);
    mgr->UnloadAssetBundle("prefabs/a");
    EXPECT_FALSE(IsOpen("prefabs/a.kelbund"));
}

TEST_F(ResourcesTest, MalformedArchivesAndTemplatesFailCleanly) {
    StandardTree();
    Pack();
    // Begins like a ZIP archive and then breaks off, so it fails differently from a file that is
    // plain text throughout.
    WriteText(DataDir() + "prefabs/ui.kelbund", "PK\x03\x04 truncated");
    // Written after Pack() and straight into the data directory, so the manifest does not list
    // this bundle. The request still reaches it, because LoadPrefab() builds a name with a "/".
    // Broken is valid JSON whose child has a number for a name, so the archive opens and only that
    // template fails.
    engine::BundleWriter writer("prefabs/bad.kelbund");
    auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    writer.AddAsset("prefabs/bad/Broken.prefab", engine::AssetType::Template,
                    bytes(R"({"name": "Broken", "children": [{"name": 5}]})"));
    writer.AddAsset("prefabs/bad/Fine.prefab", engine::AssetType::Template,
                    bytes(R"({"name": "Fine"})"));
    std::string error;
    ASSERT_TRUE(writer.Write(DataDir() + "prefabs/bad.kelbund", error)) << error;
    Boot();

    std::vector<AssetList> ui, bad;
    mgr->LoadPrefab("ui", {"Button"}, Record(ui));
    mgr->LoadPrefab("bad", {"Broken", "Fine"}, Record(bad));
    // The ui request delivers nothing, so its end can be seen only in the emptied request map;
    // waiting for bad alone could stop too early.
    ASSERT_TRUE(RunUntil([&] { return bad.size() == 1 && mgr->m_LoadRequests.empty(); }));
    EXPECT_TRUE(ui.empty());
    EXPECT_TRUE(Logged("bundle is null :prefabs/ui.kelbund"));
    EXPECT_TRUE(Logged("OnLoadAsset--->>>prefabs/ui.kelbund"));
    EXPECT_FALSE(IsOpen("prefabs/ui.kelbund"));
    // The malformed template is a null in its place, with an error naming the bundle.
    ASSERT_EQ(bad[0].size(), 2u);
    EXPECT_EQ(bad[0][0], nullptr);
    EXPECT_NE(bad[0][1], nullptr);
    EXPECT_TRUE(Logged("bundle 'prefabs/bad.kelbund'"));
}

TEST_F(ResourcesTest, UnresolvableAndUnsafeNamesRecordNothing) {
    StandardTree();
    Pack();
    AddManager();
    std::vector<AssetList> got;
    // Before the manifest: a bare name cannot be resolved, a full one is dropped.
    EXPECT_THROW(mgr->LoadAsset("ui", {}, engine::AssetType::Template, Record(got), {}),
                 std::invalid_argument);
    mgr->LoadPrefab("ui", {"Button"}, Record(got));
    EXPECT_TRUE(Logged("the bundle manifest is not loaded"));
    EXPECT_TRUE(mgr->m_LoadRequests.empty());

    Boot();
    EXPECT_THROW(mgr->LoadAsset("nothing", {}, engine::AssetType::Template, Record(got), {}),
                 std::invalid_argument);
    // A name that would leave the content folders.
    EXPECT_THROW(mgr->LoadPrefab("../../outside", {"x"}, Record(got)), std::invalid_argument);
    EXPECT_TRUE(mgr->m_LoadRequests.empty());
    Frames(3);
    EXPECT_TRUE(got.empty());
}

TEST_F(ResourcesTest, OnAndroidThePackageIsReadByWebRequestsAndTheBundleLoader) {
    // Set before the tree is packed and booted, so that the manifest, the bundle and its
    // dependency are all opened under the Android rules. Asking for a covers both routes, since it
    // brings shared in as a dependency.
    engine::Platform::Settings().kind = engine::PlatformKind::Android;
    StandardTree();
    Pack();
    Boot();
    std::vector<AssetList> got;
    mgr->LoadPrefab("a", {"PanelA"}, Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
    EXPECT_NE(got[0][0], nullptr);
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 1);
}
