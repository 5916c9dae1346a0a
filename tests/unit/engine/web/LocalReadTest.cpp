/*
 * Exercises WebRequest on local files: file URLs, plain paths, failures, size limits and body
 * handlers. A request starts with Get and becomes done during a later poll, which comes from a
 * case itself, from Finished or from the application's frame loop. The reading runs beside the
 * polls on other threads, so the cases check what each poll lets the caller see. Platform settings
 * are shared by the whole process; the fixture resets them around each test, and a case that needs
 * other values sets them before it starts its request.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/WebRequest.h"
#include "support/LoopbackServers.h"

namespace {

namespace fs = std::filesystem;
using engine::WebRequest;

class LocalReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        // The folder is cleared first in case an earlier process with the same id left something
        // there.
        dir_ = fs::path(CORVANE_TEST_TMP) / ("web-local-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "content");
        // Starts from default settings and then points the persistent directory into the test's
        // folder, so files written there are removed with it in TearDown.
        engine::Platform::Settings() = engine::PlatformSettings{};
        engine::Platform::Settings().persistentDir = (dir_ / "persistent").string();
    }
    void TearDown() override {
        engine::Platform::Settings() = engine::PlatformSettings{};
        fs::remove_all(dir_);
    }

    // Creates missing parent folders, replaces an existing file and returns the path, so that a
    // call can be nested inside Get. The stream is a temporary that closes at the end of its
    // statement, so the bytes are in the file before the path is handed back.
    fs::path Write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Polls until the request is done and hands the same request back, so a check can follow in
    // one expression. A request that does not finish fails the test with its URL but is still
    // returned.
    static std::shared_ptr<WebRequest> Finished(std::shared_ptr<WebRequest> request) {
        EXPECT_TRUE(testsupport::PollUntilDone(*request)) << request->url();
        return request;
    }

    fs::path dir_;
};

TEST_F(LocalReadTest, ReadsFileUrlsAndPlainPaths) {
    // The bytes contain a NUL followed by 0xff, so the string below is built with an explicit
    // length; sizeof minus 1 drops just the terminator of the literal. The line ending must come
    // through unchanged too.
    static constexpr char kBytes[] = "a|d41d8cd98f00b204e9800998ecf8427e|0|1\r\n\0\xff";
    const std::string bytes(kBytes, sizeof kBytes - 1);
    const std::string path = Write(dir_ / "data" / "files.txt", bytes).string();
    for (const std::string& url : {"file://" + path, path}) {
        auto request = WebRequest::Get(url);
        EXPECT_FALSE(request->IsDone());  // results arrive with the frame's poll
        Finished(request);
        EXPECT_EQ(request->error(), "") << url;
        EXPECT_EQ(request->text(), bytes) << url;
        // No HTTP exchange takes place, so the status is 0 even for a read that succeeded; callers
        // tell success by the error text.
        EXPECT_EQ(request->statusCode(), 0);
        EXPECT_EQ(request->progress(), 1.0f);
    }
    EXPECT_EQ(Finished(WebRequest::Get(Write(dir_ / "empty", "").string()))->error(), "");
}

TEST_F(LocalReadTest, DrivePathsReadWhatTheFileLayerWrote) {
    engine::Platform::Settings().kind = engine::PlatformKind::EditorWindows;
    // Runs once without a drive root and once with one. The text written includes the root, so a
    // read that found the other round's file would not match.
    for (const std::string& driveRoot : {std::string(), (dir_ / "drive").string()}) {
        engine::Platform::Settings().driveRoot = driveRoot;
        ASSERT_TRUE(engine::fs::CreateDirectories("c:/corvane"));
        ASSERT_TRUE(engine::fs::WriteFile("c:/corvane/x.jpg", "jpeg" + driveRoot));
        // The drive may follow three slashes, follow two or stand alone; all three forms name the
        // same file.
        for (const std::string url :
             {"file:///c:/corvane/x.jpg", "file://c:/corvane/x.jpg", "c:/corvane/x.jpg"}) {
            EXPECT_EQ(Finished(WebRequest::Get(url))->text(), "jpeg" + driveRoot) << url;
        }
    }
}

TEST_F(LocalReadTest, PackageContentIsReadableOnAndroid) {
    engine::Platform::Settings().kind = engine::PlatformKind::Android;
    engine::Platform::Settings().contentDir = (dir_ / "content").string();
    Write(dir_ / "content" / "lua" / "lua.kelbund", "bundle");
    const std::string path = engine::Platform::Settings().contentDir + "/lua/lua.kelbund";
    // The file was just written to disk, so this failure comes from the file layer's Android rules
    // and not from a missing file. The requests below read the same path.
    EXPECT_FALSE(engine::fs::ReadFile(path));  // as on a phone
    auto request = Finished(WebRequest::Get(path));
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->text(), "bundle");
    EXPECT_EQ(Finished(WebRequest::Get("file://" + path))->text(), "bundle");
}

TEST_F(LocalReadTest, FailingReadsReportAnError) {
    fs::create_directories(dir_ / "folder");
    // Covers a missing file, a folder, relative paths with and without the file scheme, and a
    // different scheme.
    const std::vector<std::string> urls = {
        (dir_ / "missing.txt").string(),
        "file://" + (dir_ / "missing.txt").string(),
        (dir_ / "folder").string(),
        "file://relative/path",
        "ftp://127.0.0.1/files.txt",
        "relative/files.txt",
        "",
    };
    for (const std::string& url : urls) {
        auto request = WebRequest::Get(url);
        // Even a URL that could be rejected at once is not done when Get returns: the error
        // arrives with a poll, just as a result would.
        EXPECT_FALSE(request->IsDone()) << url;
        Finished(request);
        EXPECT_NE(request->error(), "") << url;
        EXPECT_EQ(request->text(), "") << url;
    }
}

TEST_F(LocalReadTest, LargeFilesArriveOverSeveralFrames) {
    std::string bytes(20 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 4096) {
        // Marks the start of each 4096-byte block with its number, for instance 2 at offset 8192.
        // The stored byte wraps after 256 blocks, so the marks repeat every 1 MiB.
        bytes[i] = static_cast<char>(i / 4096);
    }
    auto request = WebRequest::Get(Write(dir_ / "big.kelbund", bytes).string());
    std::vector<float> seen;
    // The bound of 100 polls turns a stalled request into a failed assertion below instead of an
    // endless loop.
    for (int frame = 0; frame < 100 && !request->IsDone(); ++frame) {
        WebRequest::Poll();
        seen.push_back(request->progress());
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_GT(seen.size(), 2u);
    EXPECT_GT(seen.front(), 0.0f);
    EXPECT_LT(seen.front(), 1.0f);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 20 MiB of text.
    EXPECT_TRUE(request->text() == bytes);
}

TEST_F(LocalReadTest, FilesOverTheBodyLimitAreRefused) {
    engine::Platform::Settings().webBodyLimit = 1000;
    // The limit is inclusive: 1001 bytes are refused with no partial text kept, while 1000 bytes
    // are read in full.
    auto over = Finished(WebRequest::Get(Write(dir_ / "over", std::string(1001, 'x')).string()));
    EXPECT_NE(over->error().find("larger than the limit of 1000 bytes"), std::string::npos)
        << over->error();
    EXPECT_EQ(over->text(), "");
    auto fits = Finished(WebRequest::Get(Write(dir_ / "fits", std::string(1000, 'x')).string()));
    EXPECT_EQ(fits->error(), "");
    EXPECT_EQ(fits->text().size(), 1000u);
}

TEST_F(LocalReadTest, ABodyIsAllocatedOnceAtItsSize) {
    // The body's storage is sized to the file: no read past it grows it, so a large file
    // never needs twice its size.
    for (std::size_t size : {std::size_t{0}, std::size_t{300}, std::size_t{3 << 20}}) {
        auto request =
            Finished(WebRequest::Get(Write(dir_ / "sized", std::string(size, 'y')).string()));
        ASSERT_EQ(request->text().size(), size);
        // A std::string can have a small built-in capacity even when it is empty, so the bound
        // does not go below 15; for the 300-byte file it is exactly 300.
        EXPECT_LE(request->text().capacity(), std::max<std::size_t>(size, 15)) << size;
    }
}

TEST_F(LocalReadTest, ReleasingALocalReadMidwayIsSafe) {
    const std::size_t before = WebRequest::InFlightCount();
    // 20 MiB do not arrive in one poll, so the request is still running when it is released below.
    auto request = WebRequest::Get(Write(dir_ / "big", std::string(20 << 20, 'x')).string());
    WebRequest::Poll();
    EXPECT_FALSE(request->IsDone());
    request.reset();
    // The count drops as soon as the caller's reference goes, with no poll in between. The poll
    // after it then runs with the request already gone.
    EXPECT_EQ(WebRequest::InFlightCount(), before);
    WebRequest::Poll();
}

// The readers read ahead of the polls, but a read ends on the poll whose budget reaches
// past its last byte, whatever the readers did meanwhile: the same poll in every run,
// oldest requests first.
TEST_F(LocalReadTest, ReadsEndOnTheSamePollInEveryRun) {
    std::vector<std::string> paths;
    for (int i = 0; i < 1200; ++i) {
        paths.push_back(Write(dir_ / "many" / std::to_string(i), std::to_string(i)).string());
    }
    std::vector<std::vector<std::size_t>> runs;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::shared_ptr<WebRequest>> requests;
        for (const std::string& path : paths) {
            requests.push_back(WebRequest::Get(path));
        }
        if (round == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // readers far ahead
        }
        // Each entry is the total finished after that poll, so equal lists mean that the requests
        // ended on the same polls in both rounds.
        std::vector<std::size_t> donePerPoll;
        // Watching the last request is enough to end the loop, because requests finish in the
        // order they were made.
        for (int poll = 0; poll < 20 && !requests.back()->IsDone(); ++poll) {
            WebRequest::Poll();
            const auto done = static_cast<std::size_t>(std::count_if(
                requests.begin(), requests.end(), [](const auto& r) { return r->IsDone(); }));
            donePerPoll.push_back(done);
            for (std::size_t i = 0; i < requests.size(); ++i) {
                // The finished requests must form a prefix: if a poll brings the total to 500,
                // requests 0 to 499 are done and those from 500 on are not.
                ASSERT_EQ(requests[i]->IsDone(), i < done) << "request " << i;
            }
        }
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i]->text(), std::to_string(i));
        }
        runs.push_back(donePerPoll);
    }
    EXPECT_GT(runs[0].size(), 1u);  // a long list of small files spreads over polls
    EXPECT_EQ(runs[0], runs[1]);
}

// What a body handler is given, and when: the whole body of a read that succeeded, on a
// thread of the web layer, before the request shows done; never for a failed read.
TEST_F(LocalReadTest, BodyHandlersSeeWholeBodiesBeforeTheRequestIsDone) {
    // Keeps what the web layer passes in. OnBody runs on another thread and writes plain members,
    // so the test reads them only once IsDone is true, which has to come after the handler.
    struct Recorder : engine::WebBodyHandler {
        void OnBody(std::span<const std::uint8_t> body) override {
            seen.assign(body.begin(), body.end());
            calls.fetch_add(1);
            onMainThread = std::this_thread::get_id() == mainThread;
        }
        std::thread::id mainThread = std::this_thread::get_id();
        std::string seen;
        std::atomic<int> calls{0};
        // Starts true, so the check for another thread passes only if OnBody has set it.
        bool onMainThread = true;
    };
    std::string big(3 << 20, 'b');
    // One odd byte among equal ones gives a shifted body something to differ in.
    big[12345] = 'x';
    const struct {
        std::string url;
        std::string body;  // what the handler sees
        bool called;
    } cases[] = {
        {Write(dir_ / "small", "small body").string(), "small body", true},
        {"file://" + Write(dir_ / "big", big).string(), big, true},  // over several polls
        {Write(dir_ / "empty", "").string(), "", true},
        {(dir_ / "missing").string(), "", false},
        {"relative/path", "", false},
    };
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        auto request = WebRequest::Get(c.url, {}, recorder);
        for (int poll = 0; poll < 100 && !request->IsDone(); ++poll) {
            WebRequest::Poll();
        }
        ASSERT_TRUE(request->IsDone()) << c.url;
        // An exact count catches a second call as well as a missing one.
        EXPECT_EQ(recorder->calls.load(), c.called ? 1 : 0) << c.url;
        EXPECT_EQ(request->error().empty(), c.called) << c.url;
        if (c.called) {
            EXPECT_FALSE(recorder->onMainThread) << c.url;
            EXPECT_TRUE(recorder->seen == c.body) << c.url;
            EXPECT_TRUE(request->text() == c.body) << c.url;  // the request keeps it too
        }
    }
}

TEST_F(LocalReadTest, TheFrameLoopDrivesRequests) {
    const std::string path = Write(dir_ / "frame.txt", "driven").string();
    for (int round = 0; round < 2; ++round) {
        auto request = WebRequest::Get(path);
        for (int frame = 0; frame < 10 && !request->IsDone(); ++frame) {
            // Poll is not called here, so the request advances only if RunFrame polls for it; the
            // loop gives up after ten frames.
            engine::Application::Instance().RunFrame();
        }
        EXPECT_EQ(request->text(), "driven") << "round " << round;
        // A reset drops the frame services; the next request registers again.
        engine::Application::Reset();
    }
}

}  // namespace
