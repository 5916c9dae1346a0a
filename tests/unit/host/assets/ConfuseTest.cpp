// The bundle name map: mapping names, reading "confuse.txt", and the package copies
// stored under mapped names while the data directory keeps the plain ones.
#include <filesystem>

#include "Fixture.h"
#include "host/shell/Util.h"

namespace fs = std::filesystem;
using Corvane::AssetList;

// Mapping applies only to names that contain a bundle file. Each path component is looked up by
// itself, and the bundle extension is put back after the last one.
TEST_F(ResourcesTest, GetConfusePathMapsEachComponentOfBundleNames) {
    AddManager();
    // An empty map changes nothing.
    EXPECT_EQ(mgr->GetConfusePath("prefabs/chat.kelbund"), "prefabs/chat.kelbund");
    EXPECT_EQ(mgr->GetConfusePath("prefabs/chat.png"), "prefabs/chat.png");

    // With these entries "prefabs/chat.kelbund" becomes "k3" plus "q7" plus ".kelbund". The
    // picture path keeps "prefabs" although that has an entry, and "StreamingAssets" alone also
    // stays as it is.
    mgr->confuse_dic = {{"prefabs", "k3"}, {"chat.kelbund", "q7"}, {"StreamingAssets", "zz"}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"prefabs/chat.kelbund", "k3/q7.kelbund"},
        {"prefabs/chat.kelbund.manifest", "k3/q7.kelbund.manifest"},
        // A last component without an entry keeps its extension and gets it again.
        {"prefabs/other.kelbund", "k3/other.kelbund.kelbund"},
        {"prefabs/chat.png", "prefabs/chat.png"},
        {"StreamingAssets", "StreamingAssets"},
        {"chat.kelbund", "q7.kelbund"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(mgr->GetConfusePath(in), out) << in;
    }
}

TEST_F(ResourcesTest, ProcessConfuseReadsKeyValueLines) {
    AddManager();
    mgr->confuse_dic["kept"] = "yes";
    // Entries are added to the map already there, and a later line wins, so "a" ends as "later". A
    // third field is dropped and a line without a bar is skipped. Only the newline ends a line, so
    // "x" keeps its carriage return; an empty key or value is accepted.
    mgr->ProcessConfuse("a|b\nc|d|ignored\nno entry\r\nx|y\r\n|empty\nkey|\na|later");
    const std::map<std::string, std::string> expected = {
        {"kept", "yes"}, {"a", "later"}, {"c", "d"}, {"x", "y\r"}, {"", "empty"}, {"key", ""}};
    EXPECT_EQ(mgr->confuse_dic, expected);
}

TEST_F(ResourcesTest, OnlyThePackageCopyIsLookedUpUnderItsMappedName) {
    StandardTree();
    // Two packs of the same sources: the package gets mapped names, and the plain copy only serves
    // as the source for the data directory.
    Pack("", /*confuse=*/true);
    Pack(root + "/plain");
    ASSERT_TRUE(fs::is_regular_file(PackageDir() + "/confuse.txt"));
    ASSERT_FALSE(fs::exists(PackageDir() + "/prefabs/a.kelbund"));
    // The data directory holds b under its own name.
    fs::create_directories(DataDir() + "prefabs");
    fs::copy_file(root + "/plain/prefabs/b.kelbund", DataDir() + "prefabs/b.kelbund");

    AddManager();
    bool ready = false;
    mgr->InitConfuse("StreamingAssets", [&] { ready = true; });
    ASSERT_TRUE(RunUntil([&] { return ready; }));
    ASSERT_FALSE(mgr->confuse_dic.empty());
    EXPECT_EQ(mgr->m_ResDownloadingURL, PackageDir() + "/");

    std::vector<AssetList> a, b;
    mgr->LoadPrefab("a", {"PanelA"}, Record(a));  // a by web request, shared by the file route
    mgr->LoadPrefab("b", {"PanelB"}, Record(b));
    ASSERT_TRUE(RunUntil([&] { return a.size() == 1 && b.size() == 1; }));
    EXPECT_NE(a[0][0], nullptr);
    // The table of open bundles is keyed by plain names on both routes. Only the origin shows
    // where the file came from and whether its name was mapped.
    EXPECT_EQ(mgr->m_LoadedAssetBundles.at("prefabs/a.kelbund")->m_AssetBundle->origin(),
              PackageDir() + "/" + mgr->GetConfusePath("prefabs/a.kelbund"));
    EXPECT_NE(mgr->GetConfusePath("prefabs/a.kelbund"), "prefabs/a.kelbund");
    EXPECT_EQ(mgr->m_LoadedAssetBundles.at("prefabs/b.kelbund")->m_AssetBundle->origin(),
              "file://" + Corvane::Util::DataPath() + "prefabs/b.kelbund");
    // Both panels refer to the icon in this bundle, so it is open once with two holders.
    EXPECT_EQ(HolderCount("prefabs/shared.kelbund"), 2);

    // Without the map the package copy is not found under its own name.
    mgr->confuse_dic.clear();
    std::vector<AssetList> ui;
    mgr->LoadPrefab("UI/Button", Record(ui));
    // A failed load does not run its callback, so the wait is for the request queue to empty;
    // waiting for a delivery would use up the frame limit.
    ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
    EXPECT_TRUE(ui.empty());
    EXPECT_TRUE(Logged("bundle is null :prefabs/ui.kelbund"));
}

TEST_F(ResourcesTest, InitConfuseOnAndroidFetchesTheMapByWebRequest) {
    // The platform must be chosen before the manager is added and started. TearDown puts the
    // default settings back.
    engine::Platform::Settings().kind = engine::PlatformKind::Android;
    StandardTree();
    Pack("", /*confuse=*/true);
    AddManager();
    bool ready = false;
    mgr->InitConfuse("StreamingAssets", [&] { ready = true; });
    ASSERT_TRUE(RunUntil([&] { return ready; }));
    EXPECT_FALSE(mgr->confuse_dic.empty());
    std::vector<AssetList> got;
    mgr->LoadPrefab("UI/Button", Record(got));
    ASSERT_TRUE(RunUntil([&] { return got.size() == 1; }));
}

TEST_F(ResourcesTest, AMappedNameThatLeavesThePackageIsRefused) {
    StandardTree();
    Pack();
    Boot();
    // Changed only after Boot, so the manifest loads normally. "ui.kelbund" has no entry and gets
    // the extension twice, which gives the name in the log line below.
    mgr->confuse_dic["prefabs"] = "..";
    std::vector<AssetList> got;
    mgr->LoadPrefab("UI/Button", Record(got));
    ASSERT_TRUE(RunUntil([&] { return mgr->m_LoadRequests.empty(); }));
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(Logged("maps to the refused name '../ui.kelbund.kelbund'"));
    EXPECT_TRUE(Logged("bundle is null :prefabs/ui.kelbund"));
}
