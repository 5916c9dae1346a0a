// The hot update against the real HTTPS patch server (and, for transfer faults, a server
// that breaks connections on purpose).
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>

#include "UpdateFixture.h"
#include "engine/web/WebRequest.h"

using namespace update_test;
using Corvane::GameManager;

namespace {

// Tests refer to the ui bundle as index 2, so the order matters. The lobby bundle has the same
// bytes in both releases and shows that unchanged files are skipped.
const Files kRelease1 = {
    {"StreamingAssets", "manifest 1"},
    {"lua/lua.kelbund", "scripts 1"},
    {"prefabs/ui.kelbund", std::string(200000, 'u')},
    {"scenes/lobby.kelbund", "lobby"},
};
// Going from release 1 to this one downloads three changed files and one new one: 10 + 9 + 300000
// + 12 = 300031 bytes. Divided by 1048576 that is 0.29, the total the progress text must show.
const Files kRelease2 = {
    {"StreamingAssets", "manifest 2"},
    {"lua/lua.kelbund", "scripts 2"},
    {"prefabs/ui.kelbund", std::string(300000, 'v')},
    {"scenes/lobby.kelbund", "lobby"},
    {"prefabs/new/shop.kelbund", "a new bundle"},
};

}  // namespace

TEST_F(UpdateTest, ANewReleaseIsDownloadedVerifiedAndInstalledWithItsList) {
    Install(kRelease1, 1);
    const std::string list = Release(kRelease2, 2);
    Serve();
    GameManager* gm = AddGameManager();
    ASSERT_TRUE(Update(gm));

    ExpectInstalled(kRelease2, list);
    EXPECT_TRUE(FilesBelow(data() / "_temp").empty()) << "every staged file was installed";
    // At least three reports: the list arrived, one or more downloads in progress, and the final
    // one.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().message, GameManager::kListArrivedText);
    EXPECT_EQ(reports.front().progress, 1.f);
    EXPECT_EQ(reports.back().message, GameManager::kUpdatingText);
    EXPECT_TRUE(reports.back().done);
    // The unchanged lobby bundle is not fetched; the others are, each once.
    EXPECT_EQ(Requests("lobby.kelbund"), 0);
    EXPECT_EQ(Requests("ui.kelbund"), 1);
    // Download reports: the two-decimal megabyte text, the fraction rising.
    const std::regex text(R"(正在下载文件:\d+\.\d\dM/0\.29M)");
    float last = 0.f;
    int downloads = 0;
    for (const Report& r : reports) {
        if (r.message.rfind("正在下载文件:", 0) == 0) {
            ++downloads;
            EXPECT_TRUE(std::regex_match(r.message, text)) << r.message;
            // Equal values are allowed, because a frame can pass without new bytes; a falling
            // fraction is not.
            EXPECT_GE(r.progress, last);
            last = r.progress;
        }
    }
    EXPECT_GT(downloads, 0);
    EXPECT_TRUE(gm->downloading_files.empty());
}

// The version on the first line of the list is weighed before the digests: release 2 published as
// version 0 is older than the installed version 1 and is ignored, although its digests differ.
// Entries added at the end under the same version do not start an update either.
TEST_F(UpdateTest, NothingToUpdateLeavesTheListAlone) {
    struct Case {
        const char* what;
        Files remote;
        int remoteVersion;
    } cases[] = {
        {"the same list", kRelease1, 1},
        {"a lower remote version, even with other digests", kRelease2, 0},
        {"a release that only appends entries",
         [] {
             Files f = kRelease1;
             f.push_back({"prefabs/extra.kelbund", "appended"});
             // Appending leaves the lines of release 1 as they are, including the first one with
             // the version.
             return f;
         }(),
         1},
    };
    GameManager* gm = AddGameManager();
    Release(kRelease1, 1);
    Serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string installed = Install(kRelease1, 1);
        // Taken after Install, which rewrites the list for each case. Comparing the time as well
        // as the bytes catches a list rewritten with identical content.
        const auto listTime = stdfs::last_write_time(data() / "files.txt");
        Release(c.remote, c.remoteVersion);
        // Update() stops on the last report, so a finished report left from the previous case
        // would end the wait before this run had begun.
        reports.clear();
        ASSERT_TRUE(Update(gm));
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1].message, GameManager::kNothingToUpdateText);
        EXPECT_TRUE(reports[1].done);
        EXPECT_EQ(ReadBytes(data() / "files.txt"), installed);
        EXPECT_EQ(stdfs::last_write_time(data() / "files.txt"), listTime);
    }
    // Covers the three runs together. Requests for files.txt do not contain this text and are not
    // counted.
    EXPECT_EQ(Requests(".kelbund"), 0);
}

TEST_F(UpdateTest, AFileDeletedByHandIsTheOnlyOneFetched) {
    const std::string list = Install(kRelease1, 1);
    Release(kRelease1, 1);
    Serve();
    // The lists still agree, so the update can notice this only by looking at the files on disk.
    // With the file in place the same two lists give "nothing to update", as the test above shows.
    stdfs::remove(data() / "prefabs/ui.kelbund");
    GameManager* gm = AddGameManager();
    ASSERT_TRUE(Update(gm));
    ExpectInstalled(kRelease1, list);
    EXPECT_EQ(Requests(".kelbund"), 1);
    EXPECT_EQ(reports.back().message, GameManager::kUpdatingText);
}

TEST_F(UpdateTest, StagedFilesAreReusedWhenTheyMatchAndDeletedWhenTheNewListDoesNotNameThem) {
    Install(kRelease1, 1);
    const std::string list = Release(kRelease2, 2);
    // An earlier run staged the new ui bundle (and the server no longer has it, so only
    // the staged copy can complete this run), a file of a release that dropped it, a
    // wrong copy of the new bundle, and a link out of the data directory.
    stdfs::remove(release() / "prefabs/ui.kelbund");
    // These are the bytes release 2 lists, so the staged copy passes verification and is installed
    // without a request.
    WriteBytes(data() / "_temp/prefabs/ui.kelbund", std::string(300000, 'v'));
    // The new list does not name this file, so it must be deleted from staging and not moved into
    // the installation.
    WriteBytes(data() / "_temp/prefabs/dropped.kelbund", "of an older release");
    // Its digest differs from the listed one, so being staged under the right name must not be
    // enough to install it.
    WriteBytes(data() / "_temp/prefabs/new/shop.kelbund", "a wrong copy");
    WriteBytes(root / "outside.txt", "not ours");
    stdfs::create_directories(data() / "_temp/lua");
    // Writing through this link would overwrite the outside file, and moving it would install a
    // link. The checks below require the outside file unchanged and a regular file installed.
    stdfs::create_symlink(root / "outside.txt", data() / "_temp/lua/lua.kelbund");
    // A transfer of the new shop bundle that had every byte when the process stopped,
    // before it was verified and moved to the staging directory: no new request.
    WriteBytes(data() / "_temp/.partial" /
                   Corvane::Md5Text("prefabs/new/shop.kelbund|" + Corvane::Md5Text("a new bundle")),
               "a new bundle");
    Serve();
    GameManager* gm = AddGameManager();
    ASSERT_TRUE(Update(gm));

    ExpectInstalled(kRelease2, list);
    EXPECT_FALSE(stdfs::exists(data() / "prefabs/dropped.kelbund"));
    EXPECT_TRUE(FilesBelow(data() / "_temp").empty());
    EXPECT_EQ(ReadBytes(root / "outside.txt"), "not ours");
    EXPECT_FALSE(stdfs::is_symlink(data() / "lua/lua.kelbund"));
    EXPECT_EQ(Requests("ui.kelbund"), 0);
    EXPECT_EQ(Requests("shop.kelbund"), 0);
}

TEST_F(UpdateTest, ListsThatDifferWhileEveryFileMatchesOnlyWriteTheList) {
    // An installation that was cut off after moving the files but before the list.
    Install(kRelease1, 1);
    const std::string list = Release(kRelease2, 2);
    // Only files.txt still describes release 1 after this loop, so the lists differ while every
    // digest of the new list already matches.
    for (const auto& [name, bytes] : kRelease2) {
        WriteBytes(data() / name, bytes);
    }
    Serve();
    GameManager* gm = AddGameManager();
    ASSERT_TRUE(Update(gm));
    ExpectInstalled(kRelease2, list);
    EXPECT_EQ(Requests(".kelbund"), 0);
    ASSERT_EQ(reports.size(), 2u);  // nothing to download: no progress in between
    EXPECT_EQ(reports[1].message, GameManager::kUpdatingText);
    EXPECT_TRUE(reports[1].done);
}

TEST_F(UpdateTest, AListThatCannotBeUsedIsADownloadErrorAndChangesNothing) {
    // A listener that accepts and never answers: the list does not come in 100 frames.
    const int silentPort = testsupport::FreePort();
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(silentPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections for a listening socket by itself, so the client connects
    // and then waits for a TLS answer that does not come.
    ASSERT_EQ(::listen(silent, 4), 0);

    const std::string installed = Install(kRelease1, 1);
    Release(kRelease2, 2);
    Serve();
    // Serve() stored this address in AppConst; the loop needs it because several cases overwrite
    // the setting.
    const std::string good = Corvane::AppConst::PatchServer;
    struct Case {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"plain http", [&] { Corvane::AppConst::PatchServer = "http://127.0.0.1:1"; }},
        {"a file URL", [&] { Corvane::AppConst::PatchServer = "file://" + release().string(); }},
        {"a certificate from an unknown CA", [&] { engine::Platform::Settings().caFile.clear(); }},
        {"a server that does not answer in 100 frames",
         [&] {
             Corvane::AppConst::PatchServer = "https://127.0.0.1:" + std::to_string(silentPort);
         }},
        {"a missing list", [&] { Corvane::AppConst::PatchPath = "/nowhere/"; }},
        {"a name leaving the data directory",
         [&] {
             // Version 3 is above the installed version 1, so the list would count as newer if the
             // name did not cause it to be refused. The same holds for the next two cases.
             WriteBytes(release() / "files.txt", ListOf({{"../escaped", "x"}}, 3));
         }},
        {"an absolute name",
         [&] {
             // Joining an absolute path with std::filesystem drops the left side, so this name
             // would replace the data directory instead of extending it.
             WriteBytes(release() / "files.txt", ListOf({{"/tmp/abs", "x"}}, 3));
         }},
        {"a backslash",
         [&] {
             WriteBytes(release() / "files.txt", ListOf({{"a\\..\\..\\b", "x"}}, 3));
         }},
    };
    GameManager* gm = AddGameManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // UseServer puts back the address, the path and the CA file, and Release rewrites the
        // list, so each case starts from a working server. The case's own change has to come after
        // both, or it would be undone.
        UseServer(good);
        Release(kRelease2, 2);
        c.arrange();
        reports.clear();
        const std::int64_t start = engine::Application::Instance().frameCount();
        ASSERT_TRUE(Update(gm));
        // The single report is the error. The arrival of the list is not reported first, even when
        // the list was delivered and then refused for a name in it.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].done);
        EXPECT_EQ(reports[0].message, GameManager::kListErrorText);
        EXPECT_EQ(reports[0].progress, 0.f);
        // This is the one case that must use up the whole frame limit; the others may fail sooner.
        // One frame of tolerance covers where in a frame the wait starts.
        if (std::string(c.what).find("100 frames") != std::string::npos) {
            EXPECT_NEAR(reports[0].frame - start, GameManager::kListWaitFrames, 1);
        }
        ExpectInstalled(kRelease1, installed);
        // The list is refused before the staging directory is created.
        EXPECT_FALSE(stdfs::exists(data() / "_temp"));
    }
    EXPECT_FALSE(stdfs::exists(root / "persistent/escaped"));
    EXPECT_EQ(Requests(".kelbund"), 0);
    ::close(silent);
}

TEST_F(UpdateTest, AListAnsweredAfterAHundredFramesIsADownloadError) {
    const std::string installed = Install(kRelease1, 1);
    Release(kRelease2, 2);
    // The fixture sleeps 2 ms per frame, so 100 frames need about 0.2 s and the limit runs out
    // well before the answer at 1.5 s.
    ServeFaulty({"--delay", "files.txt", "--delay-seconds", "1.5"});
    GameManager* gm = AddGameManager();
    const std::int64_t start = engine::Application::Instance().frameCount();
    ASSERT_TRUE(Update(gm));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, GameManager::kListErrorText);
    EXPECT_NEAR(reports[0].frame - start, GameManager::kListWaitFrames, 1);
    // The server answers later; the run has ended and nothing follows from the answer.
    ASSERT_TRUE(RunFramesUntil([&] { return Requests("GET files.txt 200") > 0; }, 2000));
    // The condition is never true, so this simply runs 100 frames, time in which a late answer
    // would show up as another report or a bundle request.
    RunFramesUntil([] { return false; }, 100);
    EXPECT_EQ(reports.size(), 1u);
    ExpectInstalled(kRelease1, installed);
    EXPECT_EQ(Requests(".kelbund"), 0);
}

TEST_F(UpdateTest, ACorruptedTransferIsCaughtAndNothingIsInstalled) {
    const std::string installed = Install(kRelease1, 1);
    Release(kRelease2, 2);
    // Replaced after Release() wrote the list, so the transfer itself succeeds and only the digest
    // check can reveal the difference.
    WriteBytes(release() / "lua/lua.kelbund", "scripts 2, but not the listed bytes");
    Serve();
    GameManager* gm = AddGameManager();
    gm->CheckUpdate(Recorder());
    // A failed file leaves the run without a final report, so Update() would not return early
    // here; the timeout message is the event to wait for.
    ASSERT_TRUE(RunFramesUntil([&] { return !timeouts.messages.empty(); }));
    // Lets the other downloads finish: the failed file stays counted as unfinished, hence 1 and
    // not 0. The result is not checked, because the assertions below would fail if the wait ran
    // out.
    RunFramesUntil([&] { return gm->NotFinishedCount() <= 1 && gm->runningRoutineCount() == 0; });

    ASSERT_EQ(timeouts.messages.size(), 1u);
    EXPECT_EQ(timeouts.messages[0].first, "更新失败,请退出重试!>lua/lua.kelbund");
    EXPECT_EQ(timeouts.messages[0].second, 0.f);
    EXPECT_TRUE(Logged(engine::log::Level::Error, "更新失败,请退出重试!>lua/lua.kelbund"));
    for (const Report& r : reports) {
        EXPECT_FALSE(r.done) << r.message;
    }
    // Installation is all or nothing: files that passed verification are held back as long as one
    // has not.
    ExpectInstalled(kRelease1, installed);
    // The other downloads finished into the staging directory; the bad bytes are gone.
    EXPECT_FALSE(stdfs::exists(data() / "_temp/lua/lua.kelbund"));
    // The good download stays staged, where a later run can reuse it.
    EXPECT_EQ(ReadBytes(data() / "_temp/prefabs/ui.kelbund"), std::string(300000, 'v'));
    EXPECT_TRUE(gm->m_update_failed);
}

TEST_F(UpdateTest, AHundredTwentyFilesStartFiftyOneInOneFrame) {
    Files remote;
    // Sizes run from 2000 to 2119 bytes, so the digests differ even where the letter repeats after
    // 26 files. None of these names is installed, so all 120 must be downloaded.
    for (int i = 0; i < 120; ++i) {
        remote.push_back({"bundles/b" + std::to_string(i) + ".kelbund",
                          std::string(2000 + i, static_cast<char>('a' + i % 26))});
    }
    Install(kRelease1, 1);
    const std::string list = Release(remote, 2);
    Serve();
    GameManager* gm = AddGameManager();
    std::vector<std::pair<std::int64_t, std::size_t>> started;  // frame, downloads recorded
    // Wraps the usual recorder to note, at the moment of each report, how many downloads have been
    // recorded. The first entry is the arrival of the list and the second is the first download
    // report.
    gm->CheckUpdate([&](bool done, const std::string& message, float progress) {
        Recorder()(done, message, progress);
        started.emplace_back(engine::Application::Instance().frameCount(),
                             gm->downloading_files.size());
    });
    ASSERT_TRUE(RunFramesUntil([&] { return !reports.empty() && reports.back().done; }));
    ExpectInstalled(remote, list);
    // The first download report comes from the start phase: 51 started, in one frame.
    ASSERT_GE(started.size(), 3u);
    EXPECT_EQ(started[1].second, 51u);
    // The 51 starts happen in the frame right after the list arrived, not spread over several
    // frames.
    EXPECT_EQ(started[1].first, started[0].first + 1);
    for (const auto& [frame, count] : started) {
        EXPECT_LE(count, 120u);
    }
}

TEST_F(UpdateTest, ACutTransferResumesFromItsBytesAndIsRetriedTenSecondsLater) {
    Files remote = kRelease2;
    // Index 2 is the ui bundle. The copy keeps the other entries of release 2.
    remote[2].second = std::string(3000000, 'w');  // a large ui bundle to cut
    const std::string installed = Install(kRelease1, 1);
    const std::string list = Release(remote, 2);
    for (const char* mode : {"reset", "stall"}) {
        SCOPED_TRACE(mode);
        // The server breaks two transfers and lets the third through, which is why exactly two
        // errors are expected below. The two modes cover a connection that is closed and one that
        // stops sending.
        ServeFaulty({"--break", "prefabs/ui.kelbund", "--times", "2", "--mode", mode});
        GameManager* gm = AddGameManager();
        std::vector<std::int64_t> failures;  // frames of the transfer errors
        // The sink is a plain function pointer, which a lambda with captures cannot become, so the
        // vector travels through the user pointer. The filter keeps errors that start with the
        // bundle's name.
        engine::log::SetSink(
            +[](engine::log::Level level, std::string_view text, void* user) {
                if (level == engine::log::Level::Error &&
                    text.rfind("prefabs/ui.kelbund ", 0) == 0) {
                    static_cast<std::vector<std::int64_t>*>(user)->push_back(
                        engine::Application::Instance().frameCount());
                }
            },
            &failures);
        gm->CheckUpdate(Recorder());
        ASSERT_TRUE(RunFramesUntil(
            [&] {
                // The wait condition runs repeatedly during the update, so it also checks the
                // installation while downloads are pending: the list and the ui bundle must still
                // be those of release 1.
                if (gm->NotFinishedCount() > 0) {
                    // Nothing is installed before everything verified.
                    EXPECT_EQ(ReadBytes(data() / "files.txt"), installed);
                    EXPECT_EQ(ReadBytes(data() / "prefabs/ui.kelbund"), kRelease1[2].second);
                }
                return !reports.empty() && reports.back().done;
            },
            5000));
        ExpectInstalled(remote, list);
        ASSERT_EQ(failures.size(), 2u);
        // 10 s of game time at 60 frames per second between the error and the next try.
        EXPECT_GE(failures[1] - failures[0], 600);
        // Progress went on being reported while waiting.
        int waitingReports = 0;
        for (const Report& r : reports) {
            // Counts reports strictly between the first error and the end of the 600-frame wait.
            // Asking for more than 500 leaves room for some frames without one.
            waitingReports += r.frame > failures[0] && r.frame < failures[0] + 600 ? 1 : 0;
        }
        EXPECT_GT(waitingReports, 500);
        // The retries asked only for the bytes that were missing.
        std::ifstream log(faultLog());
        std::string text((std::istreambuf_iterator<char>(log)), {});
        // Status 206 with a range from 1500000 shows that the first half of the 3000000 bytes was
        // kept and only the second half requested.
        EXPECT_NE(text.find("GET prefabs/ui.kelbund 206 bytes=1500000-"), std::string::npos)
            << text;
        // Back to release 1 for the next mode.
        Install(kRelease1, 1);
        reports.clear();
        // Removes staged and partial files, so the next mode starts its transfer from the first
        // byte.
        stdfs::remove_all(data() / "_temp");
        engine::DestroyImmediate(gm->sceneObject());
        engine::Application::Instance().RunFrame();
    }
}

TEST_F(UpdateTest, AServerThatIgnoresRangesGivesAWholeDownload) {
    const std::string installed = Install(kRelease1, 1);
    const std::string list = Release(kRelease2, 2);
    // A transfer of the ui bundle that stopped after a third, and junk where the bundle of
    // another release had started.
    const std::string ui = kRelease2[2].second;
    // A partial file is named by the MD5 of "name|digest", so it belongs to one content of one
    // bundle.
    const std::string uiDigest = Corvane::Md5Text(ui);
    WriteBytes(data() / "_temp/.partial" / Corvane::Md5Text("prefabs/ui.kelbund|" + uiDigest),
               ui.substr(0, 100000));
    // The same bundle with another digest gives another file name, so these bytes cannot be taken
    // for the start of the wanted content.
    const std::string older = Corvane::Md5Text("prefabs/ui.kelbund|" + Corvane::Md5Text("v1"));
    WriteBytes(data() / "_temp/.partial" / older, "the start of the bundle of another release");
    ServeFaulty({"--no-ranges"});
    GameManager* gm = AddGameManager();
    ASSERT_TRUE(Update(gm));
    // The 200 answer carries the whole bundle. Appending it to the 100000 bytes already on disk
    // would give 400000 bytes and a wrong digest, so the old part has to be dropped.
    ExpectInstalled(kRelease2, list);
    // The request did ask to resume at 100000; the server answered with 200 instead of 206.
    EXPECT_EQ(Requests("GET prefabs/ui.kelbund 200 bytes=100000-"), 1);
    // Covers both partial files, including the one for a digest the new list does not contain.
    EXPECT_TRUE(FilesBelow(data() / "_temp").empty());
}

TEST_F(UpdateTest, AnAddressPinnedHttpsHostIsValidatedForItsName) {
    Release(kRelease1, 1);
    Serve();
    // this-> is needed because the local variable hides the method of the same name, even inside
    // its own initializer.
    const std::string port = std::to_string(this->port());
    // patch.corvane.test does not resolve; the certificate names it.
    auto pinned = Corvane::Util::CreateHostWWW(
        "https://patch.corvane.test:" + port + "/patch_win/files.txt", "127.0.0.1");
    // The certificate does not name other.corvane.test.
    auto wrong = Corvane::Util::CreateHostWWW(
        "https://other.corvane.test:" + port + "/patch_win/files.txt", "127.0.0.1");
    // Polling to the end means the request finished, not that it succeeded, so it must hold for
    // the refused host as well. The error texts below tell the two apart.
    ASSERT_TRUE(testsupport::PollUntilDone(*pinned));
    ASSERT_TRUE(testsupport::PollUntilDone(*wrong));
    EXPECT_EQ(pinned->error(), "");
    EXPECT_EQ(pinned->text(), ListOf(kRelease1, 1));
    EXPECT_NE(wrong->error(), "");
}

TEST(UpdateUrls, PlatformFoldersAndTheDebugPrefix) {
    // This test has no fixture, so it saves the process-wide settings and restores them at the
    // end; later tests in the same process would otherwise use the example server.
    const std::string server = Corvane::AppConst::PatchServer;
    const bool debug = Corvane::AppConst::DebugMode;
    const engine::PlatformKind kind = engine::Platform::Settings().kind;
    Corvane::AppConst::PatchServer = "https://patch.example";
    struct Case {
        engine::PlatformKind kind;
        bool debug;
        const char* url;
    } cases[] = {
        {engine::PlatformKind::Android, false, "https://patch.example/patch_android/"},
        {engine::PlatformKind::Android, true, "https://patch.example/patch_debug_android/"},
        {engine::PlatformKind::IPhone, false, "https://patch.example/patch_ios/"},
        {engine::PlatformKind::EditorMac, false, "https://patch.example/patch_osx/"},
        {engine::PlatformKind::EditorWindows, false, "https://patch.example/patch_win/"},
        {engine::PlatformKind::Desktop, true, "https://patch.example/patch_debug_win/"},
    };
    for (const Case& c : cases) {
        engine::Platform::Settings().kind = c.kind;
        Corvane::AppConst::DebugMode = c.debug;
        // EXPECT does not leave the function on a mismatch, so the settings below are restored in
        // that case too.
        EXPECT_EQ(GameManager::GetUpdateUrl(), c.url);
    }
    Corvane::AppConst::PatchServer = server;
    Corvane::AppConst::DebugMode = debug;
    engine::Platform::Settings().kind = kind;
}

TEST(UpdateUrls, PatchLocatorReplies) {
    const std::string server = Corvane::AppConst::PatchServer;
    Corvane::AppConst::PatchServer = "https://patch.example";
    struct Case {
        const char* reply;
        std::optional<std::string> url;
    } cases[] = {
        {R"({"error_code":0,"content_type":"full","content":"https://cdn.example/p/"})",
         "https://cdn.example/p/"},
        {R"({"error_code":0,"content_type":"part","content":"r2"})", "https://patch.example/r2"},
        {R"({"error_code":7,"error_msg":"maintenance"})", std::nullopt},
        {"not json", std::nullopt},
        {"[1, 2]", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameManager::GetPatchUrl(c.reply), c.url) << c.reply;
    }
    Corvane::AppConst::PatchServer = server;
}
