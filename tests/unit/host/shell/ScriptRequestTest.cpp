/*
 * Checks web requests as scripts see them: how long one stays in flight, what Dispose does, and
 * whether a process can exit while some are still running. The fixture binds the engine's surface
 * into a fresh Lua state, and the tests drive requests through script text. A port that never
 * answers keeps a request pending for as long as a test needs it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "UtilFixture.h"
#include "binding/core/LuaState.h"
#include "engine/web/WebRequest.h"
#include "host/bind/Surface.h"
#include "support/LoopbackServers.h"

namespace {

// A loopback port that takes connections (the kernel completes them) but never answers,
// so a request to it stays in flight.
class SilentPort {
  public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero here, so the kernel chooses a free one at bind.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        // Reads back the address with the chosen port, which arrives in network byte order.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class ScriptRequestTest : public UtilTest {
  protected:
    void SetUp() override {
        UtilTest::SetUp();
        state = std::make_unique<binding::LuaState>();
        state->OpenLibs();
        // Gives the state the Engine and Corvane tables that the scripts below use.
        Corvane::BindSurface(*state);
    }
    void TearDown() override {
        // The state goes first, so requests still held by scripts are released before the base
        // fixture cleans up.
        state.reset();
        UtilTest::TearDown();
    }
    std::unique_ptr<binding::LuaState> state;
};

TEST_F(ScriptRequestTest, ARequestLivesWhileScriptsHoldItAndGoesWhenDroppedOrDisposed) {
    SilentPort silent;
    // Counts are compared with this starting value, so requests from elsewhere do not disturb the
    // test.
    const std::size_t base = engine::WebRequest::InFlightCount();
    state->DoString("held = Engine.WebRequest.New('" + silent.Url() + "')");
    engine::WebRequest::Poll();
    EXPECT_EQ(engine::WebRequest::InFlightCount(), base + 1);
    state->DoString("collectgarbage(); collectgarbage()");
    EXPECT_EQ(engine::WebRequest::InFlightCount(), base + 1) << "still held by a script";
    state->DoString("assert(not held.isDone and held.error == '' and held.progress == 0)");

    // Collected twice because Lua only runs an object's finalizer in the cycle that finds it dead
    // and frees its memory in a later one.
    state->DoString("held = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(engine::WebRequest::InFlightCount(), base) << "dropped with the script's handle";

    state->DoString("held = Engine.WebRequest.New('" + silent.Url() + "')");
    EXPECT_EQ(engine::WebRequest::InFlightCount(), base + 1);
    state->DoString("held:Dispose()");
    EXPECT_EQ(engine::WebRequest::InFlightCount(), base) << "released at once by Dispose";
    // The script's handle outlives the request: isDone can still be read, but reading text raises
    // an error.
    state->DoString("assert(held.isDone)");
    EXPECT_THROW(state->DoString("local t = held.text"), std::exception);
}

// Transfers run on the web layer's thread: a script that ends the process while its
// requests are on the way (one connected and waiting, one still connecting) ends it
// cleanly, the thread stopped before the libraries beneath it are torn down.
TEST_F(ScriptRequestTest, TheProcessEndsCleanlyWithRequestsInFlight) {
    SilentPort silent;
    const std::string dir = root + "/exit-in-flight";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the script is flushed and closed before the new process reads
    // it.
    std::ofstream(dir + "/Main.lua") << "function Main()\n"
                                        "  waiting = Engine.WebRequest.New('"
                                     << silent.Url()
                                     << "')\n"
                                        "  connecting = Engine.WebRequest.New('https://127.0.0.1:"
                                     << testsupport::FreePort()
                                     << "/x')\n"
                                        "  os.exit(3)\n"
                                        "end\n";
    // A separate process is needed because os.exit would end the test program itself. The quotes
    // keep paths with spaces whole in the shell.
    const std::string command = std::string("'") + CORVANE_EXE + "' lua '" + dir +
                                "' --frames 600 --persistent-dir '" + root + "/persistent' >'" +
                                dir + "/out.log' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // The script's own exit code must come through; a crash or a failed start would give another
    // status.
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(ScriptRequestTest, UtilRequestsAreScriptRequests) {
    // Headers are collected between BeginWWWHeader and the post that uses them. The last call must
    // fail because its URL has no slash after the host, and the final true makes find compare
    // plain text, not a pattern.
    state->DoString(
        "Corvane.Util.BeginWWWHeader()\n"
        "Corvane.Util.PushWWWHeader('X-A', '1')\n"
        "local r = Corvane.Util.PostWWWHeader('file:///nowhere/at/all', '{}')\n"
        "assert(type(r.isDone) == 'boolean' and r.Dispose ~= nil)\n"
        "r:Dispose()\n"
        "local ok, e = pcall(Corvane.Util.CreateHostWWW, 'http://a.test', '127.0.0.1')\n"
        "assert(not ok and e:find('needs a \"/\" after its host', 1, true))");
}

}  // namespace
