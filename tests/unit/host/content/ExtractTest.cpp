// First-run extraction on platforms with direct file access.
#include <sys/stat.h>

#include "BootFixture.h"
#include "engine/platform/Platform.h"
#include "host/assets/ResourceManager.h"
#include "host/content/FileList.h"
#include "host/shell/NotiConst.h"

using namespace boot_test;
using Corvane::GameManager;

namespace {

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"StreamingAssets", "manifest bytes"},  {"lua/lua.kelbund", "scripts"},
    {"lua/lua_ui.kelbund", "more scripts"}, {"prefabs/ui.kelbund", std::string(3000, 'u')},
    {"scenes/lobby.kelbund", "scene"},
};

}  // namespace

// files.txt in the data directory is what marks it complete, so it may appear no earlier than the
// final report. If it came sooner, a run cut short would look finished at the next start.
TEST_F(BootTest, FreshDataDirectoryGetsEverythingWithTheListLast) {
    const std::string list = Package(kFiles);
    WriteList(list);
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    // The check sits inside the predicate so that it is repeated while the run is still going, not
    // just made once at the end.
    ASSERT_TRUE(RunFramesUntil([&] {
        // Until the very last report the data directory reads as incomplete.
        if (!Finished()) {
            EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
        }
        return Finished();
    }));

    for (const auto& [name, bytes] : kFiles) {
        EXPECT_EQ(ReadBytes(data() / name), bytes) << name;
    }
    EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
    EXPECT_EQ(ReadBytes(data() / "forla_version"), engine::Platform::EngineVersion());

    // One report per entry before its copy, cur_count / lines (6: the final LF counts).
    ASSERT_EQ(reports.size(), kFiles.size() + 1);
    // The first entry reports 1/6 and the fifth 5/6. The empty element after the final LF is never
    // reported as an entry, so a progress of 1 is left to the closing report.
    for (size_t i = 0; i < kFiles.size(); ++i) {
        EXPECT_FALSE(reports[i].done);
        EXPECT_EQ(reports[i].message, GameManager::kExtractingText);
        EXPECT_FLOAT_EQ(reports[i].progress, static_cast<float>(i + 1) / 6.f);
    }
    EXPECT_EQ(reports.back().message, GameManager::kExtractedText);
    EXPECT_EQ(reports.back().progress, 1.f);
}

// A present list and a matching version marker together let the check answer without starting a
// run. The callback then gets a single report before CheckExtractResource returns, so no frames
// are run after the second call.
TEST_F(BootTest, CompleteDataDirectoryWithTheSameEngineIsLeftAlone) {
    WriteList(Package(kFiles));
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
    // A downloaded update replaced a file; a start with the same engine keeps it.
    WriteBytes(data() / "prefabs/ui.kelbund", "updated");
    reports.clear();

    gm->CheckExtractResource(Recorder(gm));
    ASSERT_EQ(reports.size(), 1u);  // at once, inside the call
    EXPECT_TRUE(reports[0].done);
    EXPECT_EQ(reports[0].message, GameManager::kCheckingText);
    EXPECT_EQ(reports[0].progress, 1.f);
    EXPECT_EQ(ReadBytes(data() / "prefabs/ui.kelbund"), "updated");
    EXPECT_EQ(ReadBytes(data() / "forla_version"), engine::Platform::EngineVersion());
}

// The list is in place in both cases, so the marker alone forces the new run: once because it no
// longer equals the engine version, once because it is gone.
TEST_F(BootTest, AnotherEngineVersionOrAMissingMarkerExtractsEverythingAgain) {
    const std::string list = Package(kFiles);
    WriteList(list);
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));

    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"engine version", [] { engine::Platform::Settings().engineVersion = "9.9.9-test"; }},
        {"missing marker", [&] { stdfs::remove(data() / "forla_version"); }},
    };
    // The cases share one data directory, and the engine version set by the first is still in
    // force in the second. The expected marker is therefore read from EngineVersion() in each
    // round instead of being stored beforehand.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the file and the list get foreign content first, so a run that skipped either of
        // them would leave text that the checks below notice.
        WriteBytes(data() / "prefabs/ui.kelbund", "downloaded");
        WriteBytes(data() / "files.txt", "an updated list");
        c.change();
        reports.clear();
        gm->CheckExtractResource(Recorder(gm));
        ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
        EXPECT_EQ(reports.back().message, GameManager::kExtractedText);
        EXPECT_EQ(ReadBytes(data() / "prefabs/ui.kelbund"), std::string(3000, 'u'));
        EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
        EXPECT_EQ(ReadBytes(data() / "forla_version"), engine::Platform::EngineVersion());
    }
}

// The numerator counts copied entries, not positions in the list. The lua entries are the second
// and third lines, yet they report 1/6 and 2/6, and the run then jumps straight to 1.
TEST_F(BootTest, APrefixCopiesOnlyItsEntriesAndTheDenominatorCountsEveryLine) {
    WriteList(Package(kFiles));
    GameManager* gm = AddGameManager();
    // The routine is started directly, without CheckExtractResource, which is what records the
    // engine version. That is why forla_version is absent from the files expected below, while
    // files.txt is still written at the end.
    gm->StartRoutine(gm->OnExtractResource(std::string("lua"), Recorder(gm)));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));

    EXPECT_EQ(FilesBelow(data()),
              (std::vector<std::string>{"files.txt", "lua/lua.kelbund", "lua/lua_ui.kelbund"}));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FLOAT_EQ(reports[0].progress, 1.f / 6.f);
    EXPECT_FLOAT_EQ(reports[1].progress, 2.f / 6.f);
    EXPECT_TRUE(reports[2].done);
    EXPECT_EQ(reports[2].progress, 1.f);
}

TEST_F(BootTest, DirectCopiesPauseOneFrameAfterEachMillionBytes) {
    // One file of 600,000 bytes stays under the limit and two together, 1,200,000, pass it, so a
    // pause is due after b and again after d.
    const std::string big(600000, 'b');
    WriteList(Package({{"a", big}, {"b", big}, {"c", big}, {"d", big}}));
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
    ASSERT_EQ(reports.size(), 5u);
    // a + b pass 1,000,000 bytes: c and d come a frame later, the list one more.
    EXPECT_EQ(reports[1].frame, reports[0].frame);
    EXPECT_EQ(reports[2].frame, reports[0].frame + 1);
    // The same frame for c and d shows that the bytes of a and b are not simply held against the
    // limit again: that total would be 1,800,000 after c and force a pause before d.
    EXPECT_EQ(reports[3].frame, reports[2].frame);
    EXPECT_EQ(reports[4].frame, reports[2].frame + 1);
}

TEST_F(BootTest, RefusedOrFailingEntriesEndTheRunWithoutMarkingItComplete) {
    // The last member is a fragment of the expected error. "refused" goes with entries whose name
    // or size is unacceptable, "cannot copy" with well-formed entries whose copy fails. The two
    // sizes near the limit are each a valid 64-bit number, but their sum would overflow.
    struct Case {
        const char* what;
        std::string list;
        const char* logged;
    } cases[] = {
        {"a name leaving the data directory", "../escaped.txt|0123|4\n", "refused"},
        {"an absolute name", "/tmp/absolute.txt|0123|4\n", "refused"},
        {"a size that is no number", "lua/lua.kelbund|0123|many\n", "refused"},
        {"sizes near the 64-bit limit",
         "lua/a|0123|9223372036854775807\nlua/b|0123|9223372036854775807\n", "refused"},
        {"a listed file missing from the package", "lua/missing.kelbund|0123|4\n", "cannot copy"},
        {"a folder in the way of the target", "lua/taken|0123|4\n", "cannot copy"},
    };
    // The package holds a sound lua/taken of the listed 4 bytes, so in the last case only the
    // folder at the target can make the copy fail.
    Package({{"lua/lua.kelbund", "scripts"}, {"lua/taken", "file"}});
    GameManager* gm = AddGameManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stdfs::create_directories(data() / "lua/taken");
        // A good entry, the 7 bytes of "scripts", precedes the bad one in each case, so the run
        // has to stop at a later line and not merely reject the first.
        WriteList("lua/lua.kelbund|0123|7|1\n" + c.list);
        reports.clear();
        lines.clear();
        gm->CheckExtractResource(Recorder(gm));
        // A failed run sends no done report, so the wait is for the routine to end. Waiting for
        // Finished() would only use up the frames allowed.
        RunFramesUntil([&] { return gm->runningRoutineCount() == 0; });
        EXPECT_EQ(gm->runningRoutineCount(), 0u);
        for (const Report& r : reports) {
            EXPECT_FALSE(r.done);
        }
        EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
        EXPECT_TRUE(Logged(engine::log::Level::Error, c.logged));
        // This is where ../escaped.txt would land if it were resolved against the data directory.
        EXPECT_FALSE(stdfs::exists(root / "persistent/escaped.txt"));
    }
    EXPECT_FALSE(stdfs::exists("/tmp/absolute.txt"));

    // Once the package is sound again the next check repairs everything.
    stdfs::remove_all(data() / "lua/taken");
    const std::string list = Package({{"lua/lua.kelbund", "scripts"}, {"lua/taken", "file"}});
    WriteList(list);
    reports.clear();
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
    EXPECT_EQ(ReadBytes(data() / "lua/taken"), "file");
    EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
}

TEST_F(BootTest, OnlyRegularPackagedFilesOfTheListedSizeAreCopied) {
    // A FIFO would hang the run, a link to /dev/zero would write without end: each stops
    // the run before a byte is written, and so does a file whose size is not the listed one.
    struct Case {
        const char* what;
        // Puts the odd item at the given package path. The list claims 4 bytes for it in each
        // case, so the 10 and 3 byte files miss the listed size from either side.
        std::function<void(const stdfs::path&)> plant;
        const char* logged;
    } cases[] = {
        {"a FIFO", [](const stdfs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "not a regular file"},
        {"a link to /dev/zero", [](const stdfs::path& p) { stdfs::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"a folder", [](const stdfs::path& p) { stdfs::create_directories(p); },
         "not a regular file"},
        {"a larger file", [](const stdfs::path& p) { WriteBytes(p, "0123456789"); },
         "holds 10 bytes where 4 are listed"},
        {"a shorter file", [](const stdfs::path& p) { WriteBytes(p, "012"); },
         "holds 3 bytes where 4 are listed"},
    };
    GameManager* gm = AddGameManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        reports.clear();
        const std::string list = Package({{"lua/lua.kelbund", "scripts"}});
        // The item of the previous round must go first: mkfifo and create_symlink fail on an
        // existing path, and writing bytes through a leftover link would reach its target.
        // remove_all deletes a link itself, not what it points to.
        stdfs::remove_all(content() / "lua/odd.kelbund");
        c.plant(content() / "lua/odd.kelbund");
        WriteList(list + "lua/odd.kelbund|0123|4\n");
        gm->CheckExtractResource(Recorder(gm));
        // The explicit bound keeps a run that never ends from holding up the test, and the routine
        // count below turns such a run into a failure.
        RunFramesUntil([&] { return gm->runningRoutineCount() == 0; }, 60);
        EXPECT_EQ(gm->runningRoutineCount(), 0u);
        EXPECT_FALSE(Finished());
        EXPECT_TRUE(Logged(engine::log::Level::Error, c.logged));
        EXPECT_FALSE(stdfs::exists(data() / "lua/odd.kelbund"));
        EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
        // lua.kelbund is listed first and is installed before the bad entry stops the run. Another
        // name here would be the remains of a partial copy.
        EXPECT_EQ(FilesBelow(data() / "lua"), std::vector<std::string>{"lua.kelbund"})
            << "no temporary is left behind";
    }
}

TEST_F(BootTest, LinksPlantedInTheDataDirectoryAreNotFollowed) {
    const stdfs::path outside = root / "outside";
    stdfs::create_directories(outside);
    WriteBytes(outside / "victim", "keep");
    stdfs::create_directories(data() / "lua");
    // A link in place of a file is replaced by the file; the file it pointed to stays.
    stdfs::create_symlink(outside / "victim", data() / "lua/lua.kelbund");
    // A link in place of a folder stops the run: nothing is written through it.
    stdfs::create_symlink(outside, data() / "prefabs");
    // The lua entries are listed before prefabs/ui.kelbund, so the link in place of a file is
    // already replaced when the link in place of a folder stops the run. One run thus shows both
    // outcomes.
    WriteList(Package(kFiles));
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    RunFramesUntil([&] { return gm->runningRoutineCount() == 0; });
    EXPECT_FALSE(Finished());
    EXPECT_TRUE(Logged(engine::log::Level::Error, "prefabs is a symbolic link"));
    EXPECT_FALSE(stdfs::is_symlink(data() / "lua/lua.kelbund"));
    EXPECT_EQ(ReadBytes(data() / "lua/lua.kelbund"), "scripts");
    EXPECT_EQ(ReadBytes(outside / "victim"), "keep");
    // A copy that went through the prefabs link would have left ui.kelbund here beside the victim.
    EXPECT_EQ(FilesBelow(outside), std::vector<std::string>{"victim"});
    EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
}

// No list is written to the package here. The run ends before its first entry, so the callback
// hears nothing at all, neither progress nor an end, and the log is the only sign of the failure.
TEST_F(BootTest, AnUnreadablePackagedListEndsTheRunWithALoggedError) {
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(Recorder(gm));
    RunFramesUntil([&] { return gm->runningRoutineCount() == 0; });
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(Logged(engine::log::Level::Error, "cannot read the packaged file list"));
    EXPECT_FALSE(stdfs::exists(data() / "files.txt"));
}

TEST_F(BootTest, ARunThatCannotStartIsReportedAsFailed) {
    WriteList(Package(kFiles));
    GameManager* gm = AddGameManager();
    // An inactive scene object cannot start the routine. The failure is reported inside the call,
    // so no frames are run before the reports are checked.
    gm->sceneObject()->SetActive(false);
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_EQ(reports.size(), 1u);
    // Progress is 1 here although done is false, so a caller must not take full progress alone for
    // success.
    EXPECT_FALSE(reports[0].done);
    EXPECT_EQ(reports[0].message, GameManager::kFailedText);
    EXPECT_EQ(reports[0].progress, 1.f);
    EXPECT_TRUE(Logged(engine::log::Level::Error, "cannot start"));
    // The version is recorded before the run, as always.
    EXPECT_EQ(ReadBytes(data() / "forla_version"), engine::Platform::EngineVersion());
}

TEST_F(BootTest, NoCallbackIsFine) {
    WriteList(Package(kFiles));
    GameManager* gm = AddGameManager();
    gm->CheckExtractResource(nullptr);
    // Without a callback nothing is recorded for Finished() to go by, so the list, written last,
    // serves as the sign of the end.
    ASSERT_TRUE(RunFramesUntil([&] { return stdfs::exists(data() / "files.txt"); }));
    // The two extra files are files.txt and forla_version.
    EXPECT_EQ(FilesBelow(data()).size(), kFiles.size() + 2);
}

TEST_F(BootTest, PackagedCopiesAreReadUnderTheirMappedNames) {
    // The package stores prefabs/ui.kelbund as k3/q7.kelbund (the asset manager's map).
    WriteBytes(content() / "k3/q7.kelbund", "mapped bundle");
    WriteBytes(content() / "lua/Proto/game.proto", "schema");  // not a bundle: not mapped
    // The sizes are those of the stored contents, 13 bytes for "mapped bundle" and 6 for "schema",
    // since a file of another size would stop the run.
    WriteList("prefabs/ui.kelbund|0123|13|1\nlua/Proto/game.proto|0123|6\n");
    engine::SceneObject::Create("GameManager");
    Corvane::AppFacade& facade = Corvane::AppFacade::Instance();
    facade.AddManager<Corvane::ResourceManager>(Corvane::ManagerName::Resource);
    facade.AddManager<GameManager>(Corvane::ManagerName::Game);
    // The map must be loaded before the check starts. It translates the folder and the file name
    // separately, prefabs to k3 and ui.kelbund to q7, and the stored file keeps the .kelbund
    // ending.
    facade.GetManager<Corvane::ResourceManager>(Corvane::ManagerName::Resource)
        ->ProcessConfuse("prefabs|k3\nui.kelbund|q7\n");
    GameManager* gm = facade.GetManager<GameManager>(Corvane::ManagerName::Game);
    gm->CheckExtractResource(Recorder(gm));
    ASSERT_TRUE(RunFramesUntil([&] { return Finished(); }));
    // Mapping applies to the reading side only: the copy is installed under its listed name, and
    // no k3 folder appears in the data directory.
    EXPECT_EQ(ReadBytes(data() / "prefabs/ui.kelbund"), "mapped bundle");
    EXPECT_EQ(ReadBytes(data() / "lua/Proto/game.proto"), "schema");
    EXPECT_FALSE(stdfs::exists(data() / "k3"));
}
