// The update of single paths against the real HTTPS patch server.
#include "UpdateFixture.h"

using namespace update_test;
using Corvane::GameManager;

namespace {

// The voice files are 9 and 10 bytes long, sizes the tests below count on. The mapsextra folder
// shares the letters of "maps" but not the "maps/" prefix.
const Files kInstalled = {
    {"StreamingAssets", "manifest"},     {"maps/a.kelbund", "map a"},
    {"maps/b.kelbund", "map b!"},        {"maps/c/deep.kelbund", "deep map"},
    {"mapsextra/x.kelbund", "sibling"},  {"voice/one.kelbund", "voice one"},
    {"voice/two.kelbund", "voice two!"}, {"lua/lua.kelbund", "scripts"},
};

struct SizeReport {
    double downloaded;
    double total;
    std::int64_t frame;
};

class SpecificPathTest : public UpdateTest {
  protected:
    // Runs the single-path update until its final report.
    bool Fetch(GameManager* gm, const std::string& paths) {
        sizes.clear();
        gm->UpdateSpecificPath(paths, [this](double downloaded, double total) {
            sizes.push_back({downloaded, total, engine::Application::Instance().frameCount()});
        });
        // Two kinds of report end the wait: equal numbers, which includes (0, 0) for an empty
        // selection, and a negative first number for a failure, such as (-1, 19).
        return RunFramesUntil([&] {
            return !sizes.empty() &&
                   (sizes.back().downloaded == sizes.back().total || sizes.back().downloaded < 0);
        });
    }
    std::vector<SizeReport> sizes;
};

}  // namespace

TEST_F(SpecificPathTest, PrefixesSelectListedFilesWhichStayStaged) {
    const std::string list = Install(kInstalled, 1);
    Release(kInstalled, 1);
    Serve();
    GameManager* gm = AddGameManager();
    struct Case {
        const char* paths;
        std::vector<std::string> fetched;
    } cases[] = {
        {"maps/|voice/",
         {"maps/a.kelbund", "maps/b.kelbund", "maps/c/deep.kelbund", "voice/one.kelbund",
          "voice/two.kelbund"}},
        // Without a "/" the prefix also takes the folder whose name starts with it.
        {"maps",
         {"maps/a.kelbund", "maps/b.kelbund", "maps/c/deep.kelbund", "mapsextra/x.kelbund"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        // Without this the second case would still find the voice files staged by the first.
        stdfs::remove_all(data() / "_temp");
        double expected = 0;
        // Installed and released bytes are the same here, so local sizes give the expected total:
        // 5 + 6 + 8 + 9 + 10 = 38 for the first case and 5 + 6 + 8 + 7 = 26 for the second.
        for (const std::string& name : c.fetched) {
            expected += static_cast<double>(stdfs::file_size(data() / name));
        }
        EXPECT_EQ(gm->GetAllDownloadedSize(c.paths), expected);
        ASSERT_TRUE(Fetch(gm, c.paths));
        EXPECT_EQ(sizes.back().downloaded, expected);
        EXPECT_EQ(sizes.back().total, expected);
        // Files already correct are fetched again, into the staging directory only.
        std::vector<std::string> staged = FilesBelow(data() / "_temp");
        EXPECT_EQ(staged, c.fetched);
        for (const std::string& name : c.fetched) {
            EXPECT_EQ(ReadBytes(data() / "_temp" / name), ReadBytes(data() / name));
        }
        EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
    }
    // Both cases select this file, and neither the installed copy nor the earlier download saves a
    // request.
    EXPECT_EQ(Requests("maps/a.kelbund"), 2);
}

TEST_F(SpecificPathTest, FiveDownloadsStartInOneFrame) {
    Install(kInstalled, 1);
    Release(kInstalled, 1);
    Serve();
    GameManager* gm = AddGameManager();
    gm->UpdateSpecificPath("maps/|voice/", nullptr);
    // No frame has run since the call, so the three maps files and two voice files were started
    // synchronously. The null callback is accepted.
    EXPECT_EQ(gm->downloading_files.size(), 5u) << "all started inside the call";
}

TEST_F(SpecificPathTest, EmptySetsFailuresAndFolders) {
    Install(kInstalled, 1);
    Release(kInstalled, 1);
    // Written after the list, which therefore still names the digest and the 10 bytes of the old
    // content.
    WriteBytes(release() / "voice/two.kelbund", "not the listed bytes");
    Serve();
    GameManager* gm = AddGameManager();

    // Nothing selected: (0, 0) at once.
    for (const char* paths : {"", "nothing/", "|"}) {
        ASSERT_TRUE(Fetch(gm, paths)) << paths;
        // A single report shows that an empty selection is not followed by progress from a
        // download.
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].downloaded, 0);
        EXPECT_EQ(sizes[0].total, 0);
        EXPECT_EQ(gm->GetAllDownloadedSize(paths), 0);
    }
    // The total comes from the list, so it stays 19 although the server now holds a longer
    // voice/two.kelbund.
    const double voice = 9 + 10;
    // A download that fails verification.
    ASSERT_TRUE(Fetch(gm, "voice/"));
    EXPECT_EQ(sizes.back().downloaded, -1);
    EXPECT_EQ(sizes.back().total, voice);
    ASSERT_EQ(timeouts.messages.size(), 1u);
    EXPECT_EQ(timeouts.messages[0].first, "更新失败,请退出重试!>voice/two.kelbund");
    // A plain http patch server is never asked.
    Corvane::AppConst::PatchServer = "http://127.0.0.1:" + std::to_string(port());
    // The earlier HTTPS run already logged voice requests, so the check compares counts instead of
    // expecting zero.
    const int before = Requests("voice/");
    ASSERT_TRUE(Fetch(gm, "voice/"));
    EXPECT_EQ(sizes.back().downloaded, -1);
    EXPECT_EQ(sizes.back().total, voice);
    EXPECT_EQ(Requests("voice/"), before);

    // Folders, not files, decide whether a set is present.
    stdfs::create_directories(data() / "empty");
    EXPECT_FALSE(gm->NeedUpdateSpecific("maps/|voice/"));
    // The folder exists but no listed file is in it, and that is enough to count as present.
    EXPECT_FALSE(gm->NeedUpdateSpecific("empty/"));
    // One absent folder, music, makes the whole set need an update even though maps is there.
    EXPECT_TRUE(gm->NeedUpdateSpecific("maps/|music/"));
}

// A name matches when one of the prefixes starts it: "a/" fails for "mapsextra/x" but "maps"
// succeeds. An empty prefix, which would start any string, matches nothing, so splitting "" or "|"
// cannot select the whole list.
TEST(IsInPaths, PrefixesInOrder) {
    using V = std::vector<std::string>;
    EXPECT_TRUE(GameManager::IsInPaths(V{"a/", "maps"}, "mapsextra/x"));
    EXPECT_TRUE(GameManager::IsInPaths(V{"maps/"}, "maps/x"));
    EXPECT_FALSE(GameManager::IsInPaths(V{"maps/"}, "mapsextra/x"));
    EXPECT_FALSE(GameManager::IsInPaths(V{""}, "anything"));
    EXPECT_FALSE(GameManager::IsInPaths(V{}, "anything"));
}
