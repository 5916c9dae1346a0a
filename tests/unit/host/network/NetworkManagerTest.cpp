/*
 * Runs the network manager together with a Lua script to check what the script sees of
 * connections, messages and lifecycle calls. A test starts a script that defines the Network
 * table, causes events through a loopback server or AddEvent, and runs frames until the script's
 * Record calls have built the expected text. Entries are joined by ";" and many carry the frame
 * number after "@", which shows whether events were handled in the same pass. The script has to be
 * started before the events are dispatched, or there is no handler to record them.
 */
#include <thread>

#include "NetMgrFixture.h"
#include "engine/core/SceneObject.h"
#include "host/network/Protocal.h"
#include "unit/host/network/GameTestServer.h"

namespace {

using Corvane::ByteBuffer;
using Corvane::NetworkEventQueue;
using Corvane::NetworkManager;
using Corvane::Protocal;
using engine::log::Level;
using nettest::GameTestServer;

// Records every event as "code:body text@frame".
const char* kRecordEvents = R"(
Network = {}
function Network.OnSocket(code, buffer)
  Record(code .. ":" .. buffer:ReadBufferNoLen() .. "@" .. Frame())
end
)";

// The buffer holds the bare text without a length in front, so an echoed body can be compared with
// the same text.
ByteBuffer Body(const std::string& text) {
    ByteBuffer b;
    b.WriteBytesNoLenth(std::vector<uint8_t>(text.begin(), text.end()));
    return b;
}

// Entries of a recording without their frame stamps.
std::string WithoutFrames(const std::string& recorded) {
    // "101:@5;104:hello@6" becomes "101:;104:hello". Dropping starts at "@" and ends at ";", so
    // recorded bodies must contain neither character.
    std::string out;
    bool skipping = false;
    for (char c : recorded) {
        if (c == '@') {
            skipping = true;
        } else if (c == ';') {
            skipping = false;
            out += c;
        } else if (!skipping) {
            out += c;
        }
    }
    return out;
}

// "1:a@7;4:b@7" gives {"7", "7"}.
std::vector<std::string> Frames(const std::string& recorded) {
    std::vector<std::string> frames;
    size_t at = 0;
    while ((at = recorded.find('@', at)) != std::string::npos) {
        const size_t end = recorded.find(';', at);
        // The last entry has no ";" behind it, so npos is passed as the length to take the rest.
        // Searching again from npos finds nothing and ends the loop.
        frames.push_back(recorded.substr(at + 1, end == std::string::npos ? end : end - at - 1));
        at = end;
    }
    return frames;
}

// SendConnect takes no arguments: the target comes from these static settings, which must be set
// first.
void ConnectTo(NetworkManager& net, int port) {
    Corvane::AppConst::SocketAddress = "127.0.0.1";
    Corvane::AppConst::SocketPort = port;
    net.SendConnect();
}

TEST_F(NetMgrTest, ConnectedComesBeforeTheServersFirstMessage) {
    GameTestServer server({"--greet", "hello"});
    Start(kRecordEvents);
    ConnectTo(*net, server.tcpPort);
    ASSERT_TRUE(RunUntilRecorded(2)) << Recorded();
    // The connect event has no data, hence the empty text after "101:".
    EXPECT_EQ(WithoutFrames(Recorded()), "101:;104:hello");
    EXPECT_TRUE(net->connected());
}

TEST_F(NetMgrTest, TenMessagesOfOneReadArriveInOneDispatchPassInOrder) {
    GameTestServer server;
    // Only code 104 is recorded, so the connect event does not add an entry to the ten.
    Start(R"(
Network = {}
function Network.OnSocket(code, buffer)
  if code == 104 then
    Record(buffer:ReadBufferNoLen() .. "@" .. Frame())
  end
end
)");
    ConnectTo(*net, server.tcpPort);
    ASSERT_TRUE(RunUntil([&] { return net->connected(); }));
    // The server answers with ten frames "m1" .. "m10" in one write.
    ByteBuffer ten = Body("!seq 10 m");
    net->SendMessage(ten);
    // Let all ten reach the queue before any frame dispatches them.
    auto& io = engine::Application::Instance().io();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NetworkEventQueue::Count() < 10 && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.poll();
    }
    ASSERT_EQ(NetworkEventQueue::Count(), 10u);
    engine::Application::Instance().RunFrame();
    const std::string recorded = Recorded();
    ASSERT_EQ(Count(recorded), 10u) << recorded;
    EXPECT_EQ(WithoutFrames(recorded), "m1;m2;m3;m4;m5;m6;m7;m8;m9;m10");
    const std::vector<std::string> frames = Frames(recorded);
    for (const std::string& f : frames) {
        EXPECT_EQ(f, frames.front()) << "all in one pass: " << recorded;
    }
}

TEST_F(NetMgrTest, AnEventWithoutDataReachesTheScriptAsAnEmptyBuffer) {
    // pcall turns the read error into a recorded value. The entry holds the code, the failed call,
    // its error text and the byte count 0.
    Start(R"(
Network = {}
function Network.OnSocket(code, buffer)
  local ok, err = pcall(buffer.ReadByte, buffer)
  Record(code .. ":" .. tostring(ok) .. ":" .. tostring(err) .. ":" .. #buffer:ToBytes())
end
)");
    NetworkManager::AddEvent(Protocal::Exception, std::nullopt);
    ASSERT_TRUE(RunUntilRecorded(1));
    EXPECT_EQ(Recorded(), "102:false:Unable to read beyond the end of the stream.:0");
}

TEST_F(NetMgrTest, EventsQueuedWhileDispatchingArriveInTheSamePass) {
    // The second AddEvent passes no body, which must arrive as an empty text.
    Start(R"(
Network = {}
function Network.OnSocket(code, buffer)
  Record(code .. ":" .. buffer:ReadBufferNoLen() .. "@" .. Frame())
  if code == 1 then
    Corvane.NetworkManager.AddEvent(2, "from the script")
    Corvane.NetworkManager.AddEvent(3)
  end
end
)");
    NetworkManager::AddEvent(1, std::vector<uint8_t>{'a'});
    NetworkManager::AddEvent(4, std::vector<uint8_t>{'b'});
    engine::Application::Instance().RunFrame();
    const std::string recorded = Recorded();
    // The script's events go behind those already queued, all in this one pass.
    EXPECT_EQ(WithoutFrames(recorded), "1:a;4:b;2:from the script;3:") << recorded;
    const std::vector<std::string> frames = Frames(recorded);
    ASSERT_EQ(frames.size(), 4u);
    // Entries are in the order they were recorded, so equal first and last stamps place the two
    // between them in that frame as well.
    EXPECT_EQ(frames.front(), frames.back());
    EXPECT_EQ(NetworkEventQueue::Count(), 0u);
}

TEST_F(NetMgrTest, AScriptErrorLeavesTheLaterEventsForTheNextFrame) {
    // Record runs before the error, so event 1 leaves its entry. It is not retried: the final
    // recording holds a single "1".
    Start(R"(
Network = {}
function Network.OnSocket(code, buffer)
  Record(tostring(code))
  if code == 1 then error("bad message") end
end
)");
    NetworkManager::AddEvent(1, std::nullopt);
    NetworkManager::AddEvent(2, std::nullopt);
    NetworkManager::AddEvent(3, std::nullopt);
    // The script error does not escape from RunFrame. It ends the pass, with events 2 and 3 still
    // queued.
    engine::Application::Instance().RunFrame();
    EXPECT_EQ(Recorded(), "1");
    EXPECT_EQ(NetworkEventQueue::Count(), 2u);
    engine::Application::Instance().RunFrame();
    EXPECT_EQ(Recorded(), "1;2;3");
}

TEST_F(NetMgrTest, EventsWithoutAScriptHandlerAreDropped) {
    Start("");
    NetworkManager::AddEvent(Protocal::Message, std::vector<uint8_t>{1, 2});
    engine::Application::Instance().RunFrame();
    EXPECT_EQ(NetworkEventQueue::Count(), 0u);
    // The log sink fills logLines under this lock, so the lines are read under it too.
    std::lock_guard guard(logLock);
    for (const auto& [level, text] : logLines) {
        EXPECT_NE(level, Level::Error) << text;
    }
}

TEST_F(NetMgrTest, ASendWithoutConnectionComesBackAs105WithTheBody) {
    Start(kRecordEvents);
    ByteBuffer body = Body("unsent");
    // The failed send still counts, and it leaves the buffer open, so the same body can be sent a
    // second time.
    EXPECT_EQ(net->SendMessage(body), 2u);
    EXPECT_EQ(net->SendMessage(body), 3u);
    ASSERT_TRUE(RunUntilRecorded(2));
    EXPECT_EQ(WithoutFrames(Recorded()), "105:unsent;105:unsent");
}

TEST_F(NetMgrTest, PauseAndResumeReachTheScript) {
    Start(R"(
Network = {}
function Network.OnApplicationPause(paused) Record("pause:" .. tostring(paused)) end
)");
    // The script is called directly from Pause; no frame runs before the recording is checked.
    engine::Application::Instance().Pause(true);
    engine::Application::Instance().Pause(false);
    EXPECT_EQ(Recorded(), "pause:true;pause:false");
}

TEST_F(NetMgrTest, InitAndUnloadCallTheScript) {
    Start(R"(
Network = {}
function Network.Start() Record("start") end
function Network.Unload() Record("unload") end
function Network.Echo(a, b) return a + b, "two" end
)");
    net->OnInit();
    net->Unload();
    EXPECT_EQ(Recorded(), "start;unload");
    // Both Lua return values come back in order, 2 + 3 = 5 and then "two". A missing function
    // gives an empty optional instead of an error.
    auto results = NetworkManager::CallMethod("Echo", {binding::Value(2.0), binding::Value(3.0)});
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ(std::get<double>((*results)[0]), 5.0);
    EXPECT_FALSE(NetworkManager::CallMethod("Missing").has_value());
}

TEST_F(NetMgrTest, DestructionClosesBothClientsQuietlyAndLogs) {
    GameTestServer server({"--udp"});
    Start(kRecordEvents);
    ConnectTo(*net, server.tcpPort);
    net->UdpConnect("127.0.0.1", server.udpPort);
    // Waiting for the connect event before sending the datagram fixes the order of the two
    // entries.
    ASSERT_TRUE(RunUntilRecorded(1));
    ByteBuffer datagram = Body("ping");
    net->SendUdpMessage(datagram);
    ASSERT_TRUE(RunUntilRecorded(2)) << Recorded();
    EXPECT_EQ(WithoutFrames(Recorded()), "101:;106:ping");

    // Destroy only marks the object; it is gone once the frame has ended, so the lookup below
    // needs the RunFrame in between.
    engine::Destroy(net);
    engine::Application::Instance().RunFrame();  // deferred destruction ends this frame
    EXPECT_EQ(Corvane::AppFacade::Instance().GetManager<NetworkManager>("NetworkManager"), nullptr);
    EXPECT_TRUE(Logged(Level::Info, "~NetworkManager was destroy"));
    // The closed read loop reports nothing once its client is gone, and the UDP
    // socket receives no more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        engine::Application::Instance().RunFrame();
    }
    EXPECT_EQ(NetworkEventQueue::Count(), 0u);
    EXPECT_EQ(WithoutFrames(Recorded()), "101:;106:ping");
}

}  // namespace
