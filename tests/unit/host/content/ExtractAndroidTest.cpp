// First-run extraction on emulated Android: the package is readable only through web
// requests, at most 50 of them in flight.
#include "BootFixture.h"
#include "engine/web/WebRequest.h"

using namespace boot_test;
using Corvane::GameManager;

namespace {

class AndroidExtractTest : public BootTest {
  protected:
    void SetUp() override {
        BootTest::SetUp();
        UsePlatform(engine::PlatformKind::Android);
    }

    // Counts the web requests in flight after the routines of every frame.
    void WatchReadsInFlight() {
        engine::Application::Instance().AddFrameService(
            [this] { maxInFlight = std::max(maxInFlight, engine::WebRequest::InFlightCount()); },
            engine::FramePhase::Render);
    }

    std::size_t maxInFlight = 0;
};

}  // namespace

TEST_F(AndroidExtractTest, NeverMoreThanFiftyReadsPendingAndProgressCountsFinishedReads) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 120; ++i) {
        files.push_back({"prefabs/p" + std::to_string(i) + ".kelbund",
                         "bundle " + std::to_string(i) + std::string(i * 37, 'x')});
    }
    const std::string list = Package(files);
    WriteList(list);
    GameManager* gm = AddGameManager();
    WatchReadsInFlight();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));

    EXPECT_LE(maxInFlight, 50u);
    EXPECT_GE(maxInFlight, 2u);  // reads do run side by side
    ASSERT_GE(reports.size(), 2u);
    float last = 0.f;
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        const Report& r = reports[i];
        EXPECT_FALSE(r.done);
        EXPECT_LE(r.readsInFlight, 50);
        EXPECT_EQ(r.message, GameManager::kExtractingText);
        // extract_finished / 121 lines (the final LF counts), never going back.
        float scaled = r.progress * 121.f;
        EXPECT_NEAR(scaled, std::round(scaled), 1e-3) << r.progress;
        EXPECT_GE(r.progress, last);
        EXPECT_LT(r.progress, 1.f);
        last = r.progress;
    }
    EXPECT_TRUE(reports.back().done);
    EXPECT_EQ(reports.back().message, GameManager::kExtractedText);
    EXPECT_EQ(reports.back().progress, 1.f);
    EXPECT_EQ(gm->extract_count, 0);
    EXPECT_EQ(gm->extract_finished, 120.f);
    for (const auto& [name, bytes] : files) {
        ASSERT_EQ(ReadBytes(data() / name), bytes) << name;
    }
    EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
}

TEST_F(AndroidExtractTest, AnUnreadablePackagedFileIsSkippedAndLeavesTheDirectoryIncomplete) {
    // A missing file and one of another size than listed are both unreadable: logged and
    // skipped, the run still reports its end, but no list marks the directory complete,
    // so the next start extracts again.
    const std::string list = Package({{"lua/lua.kelbund", "scripts"},
                                      {"prefabs/gone.kelbund", "x"},
                                      {"prefabs/short.kelbund", "abc"}});
    stdfs::remove(content() / "prefabs/gone.kelbund");
    WriteBytes(content() / "prefabs/short.kelbund", "ab");
    WriteList(list);
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
    EXPECT_EQ(reports.back().message, GameManager::kExtractedText);
    EXPECT_EQ(reports.back().progress, 1.f);
    EXPECT_TRUE(Logged(engine::log::Level::Error, "prefabs/gone.kelbund"));
    EXPECT_TRUE(Logged(engine::log::Level::Error, "holds 2 bytes where 3 are listed"));
    EXPECT_EQ(ReadBytes(data() / "lua/lua.kelbund"), "scripts");
    EXPECT_FALSE(stdfs::exists(data() / "prefabs/gone.kelbund"));
    EXPECT_FALSE(stdfs::exists(data() / "prefabs/short.kelbund"));
    EXPECT_FALSE(stdfs::exists(data() / "files.txt"));

    // Once the package is whole again the next check installs everything and the list.
    WriteList(Package({{"lua/lua.kelbund", "scripts"},
                       {"prefabs/gone.kelbund", "x"},
                       {"prefabs/short.kelbund", "abc"}}));
    reports.clear();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
    EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
}

TEST_F(AndroidExtractTest, AFailedWriteEndsTheRunWithoutMarkingItComplete) {
    WriteList(Package({{"lua/lua.kelbund", "scripts"}, {"lua/taken", "file"}}));
    stdfs::create_directories(data() / "lua/taken");  // a folder where the file goes
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    RunFramesUntil([&] { return gm->runningRoutineCount() == 0; });
    EXPECT_EQ(gm->runningRoutineCount(), 0u);
    EXPECT_FALSE(Finished());
    EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
    EXPECT_TRUE(Logged(engine::log::Level::Error, "could not be written"));
}

TEST_F(AndroidExtractTest, ThePlatformNameIsSetAtCreation) {
    AddGameManager();
    EXPECT_EQ(Corvane::AppConst::PlatformName, "Android");
}
