#pragma once

#include <any>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "BootFixture.h"
#include "host/framework/Controller.h"
#include "host/shell/AppView.h"
#include "host/shell/NotiConst.h"
#include "support/LoopbackServers.h"

namespace update_test {

using namespace boot_test;
using namespace std::chrono_literals;
using Files = std::vector<std::pair<std::string, std::string>>;

// Takes the facade's "UpdateTimeout" messages.
struct TimeoutCatcher : Corvane::IView {
    std::vector<std::pair<std::string, float>> messages;
    void OnMessage(Corvane::IMessage& message) override {
        const auto& body = std::any_cast<const Corvane::LoadingMessage&>(message.Body());
        messages.emplace_back(body.message, body.value);
    }
};

// A test with the real patch server (tools/patch-server/serve: nginx over HTTPS with a
// throw-away CA) serving the release folder `release()`; the data directory holds what
// Install() put there, and AppConst points the update at the server.
class UpdateTest : public BootTest {
  protected:
    void SetUp() override {
        BootTest::SetUp();
        stdfs::create_directories(release());
        Corvane::AppConst::DebugMode = false;
        savedServer_ = Corvane::AppConst::PatchServer;
        savedPath_ = Corvane::AppConst::PatchPath;
        Corvane::Controller::Instance().RegisterViewCommand(&timeouts,
                                                            {Corvane::NotiConst::UPDATE_TIMEOUT});
    }
    void TearDown() override {
        Corvane::Controller::Instance().RemoveViewCommand(&timeouts,
                                                          {Corvane::NotiConst::UPDATE_TIMEOUT});
        server_.reset();
        Corvane::AppConst::PatchServer = savedServer_;
        Corvane::AppConst::PatchPath = savedPath_;
        BootTest::TearDown();
    }

    // The servers are real processes and the update counts some of its waits in frames,
    // as a device does at its frame rate: each frame gives them 2 ms of wall time.
    void AfterFrame() override { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

    stdfs::path release() const { return root / "release"; }
    stdfs::path work() const { return root / "server"; }
    std::string caFile() const { return (work() / "ca.pem").string(); }

    // The list of `files` with the content version on the first line.
    static std::string ListOf(const Files& files, int version) {
        std::string list;
        for (const auto& [name, bytes] : files) {
            list += name + "|" + Corvane::Md5Text(bytes) + "|" + std::to_string(bytes.size());
            list +=
                list.find('\n') == std::string::npos ? "|" + std::to_string(version) + "\n" : "\n";
        }
        return list;
    }
    // Writes the release the server serves; returns its list.
    std::string Release(const Files& files, int version) {
        stdfs::remove_all(release());
        for (const auto& [name, bytes] : files) {
            WriteBytes(release() / name, bytes);
        }
        const std::string list = ListOf(files, version);
        WriteBytes(release() / "files.txt", list);
        return list;
    }
    // What extraction would have left: the files and their list.
    std::string Install(const Files& files, int version) {
        for (const auto& [name, bytes] : files) {
            WriteBytes(data() / name, bytes);
        }
        const std::string list = ListOf(files, version);
        WriteBytes(data() / "files.txt", list);
        return list;
    }

    // Starts the patch server and points the update (and the web layer's trust) at it.
    void Serve() {
        port_ = testsupport::FreePort();
        server_ = std::make_unique<testsupport::Child>(
            std::vector<std::string>{std::string(CORVANE_SOURCE_DIR) + "/tools/patch-server/serve",
                                     "--release", release().string(), "--work", work().string(),
                                     "--port", std::to_string(port_)},
            (root / "serve.log").string());
        ASSERT_TRUE(testsupport::WaitForPort(port_, 20s)) << "the patch server did not start";
        UseServer("https://127.0.0.1:" + std::to_string(port_));
    }
    // The misbehaving server of tests/support on the same certificate; extra arguments
    // choose its faults.
    void ServeFaulty(const std::vector<std::string>& faults) {
        Serve();  // makes the certificates; its nginx stays for the other requests
        faultPort_ = testsupport::FreePort();
        std::vector<std::string> argv = {
            "python3", std::string(CORVANE_SOURCE_DIR) + "/tests/support/patch_fault_server.py",
            "--root",  release().string(),
            "--port",  std::to_string(faultPort_),
            "--cert",  (work() / "server.pem").string(),
            "--key",   (work() / "server.key").string()};
        argv.insert(argv.end(), faults.begin(), faults.end());
        faulty_ = std::make_unique<testsupport::Child>(argv, faultLog().string());
        ASSERT_TRUE(testsupport::WaitForPort(faultPort_, 20s)) << "the fault server did not start";
        UseServer("https://127.0.0.1:" + std::to_string(faultPort_));
    }
    void UseServer(const std::string& server) {
        Corvane::AppConst::PatchServer = server;
        Corvane::AppConst::PatchPath = "/patch_";
        engine::Platform::Settings().caFile = caFile();
    }
    int port() const { return port_; }
    stdfs::path faultLog() const { return root / "fault.log"; }

    // The requests the servers logged whose line contains `part`.
    int Requests(const std::string& part) const {
        int count = 0;
        for (const stdfs::path& log : {work() / "access.log", faultLog()}) {
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);) {
                count += line.find(part) != std::string::npos ? 1 : 0;
            }
        }
        return count;
    }

    Corvane::GameManager::UpdateCallback Recorder() {
        return [this](bool done, const std::string& message, float progress) {
            reports.push_back(
                {done, message, progress, engine::Application::Instance().frameCount(), 0});
        };
    }
    // Runs the update until its final report (done, or the list error), or until the
    // frames run out.
    bool Update(Corvane::GameManager* gm, int frames = 3000) {
        gm->CheckUpdate(Recorder());
        return RunFramesUntil(
            [&] {
                return !reports.empty() &&
                       (reports.back().done ||
                        reports.back().message == Corvane::GameManager::kListErrorText);
            },
            frames);
    }
    bool Reported(const std::string& message) const {
        for (const Report& r : reports) {
            if (r.message == message) {
                return true;
            }
        }
        return false;
    }

    // The data directory holds exactly `files` (and the list `list`), staging aside.
    void ExpectInstalled(const Files& files, const std::string& list) {
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(ReadBytes(data() / name), bytes) << name;
        }
        EXPECT_EQ(ReadBytes(data() / "files.txt"), list);
    }

    TimeoutCatcher timeouts;

  private:
    std::unique_ptr<testsupport::Child> server_;
    std::unique_ptr<testsupport::Child> faulty_;
    int port_ = 0;
    int faultPort_ = 0;
    std::string savedServer_, savedPath_;
};

}  // namespace update_test
