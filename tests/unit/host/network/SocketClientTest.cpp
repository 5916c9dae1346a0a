/*
 * Drives the TCP client against loopback peers and compares the events it reports with the
 * expected codes: 101 connected, 102 closed by the client or by a fault, 103 ended or refused by
 * the far side, 104 message and 105 unsent message. On the wire a frame is a four-byte big-endian
 * length followed by its body. The client's completions run on the test's thread while the io
 * context is polled, so waits go through the polling helpers, whereas some failures are reported
 * inside the call itself. The log sink, platform kind, frame ceiling and server settings are
 * process-wide, so a test that changes one affects those after it unless it is put back.
 */
#include "host/network/SocketClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "GameTestServer.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/network/Protocal.h"
#include "host/shell/AppConst.h"

namespace {

using namespace std::chrono_literals;
using Corvane::ByteBuffer;
using Corvane::Protocal;
using nettest::EventRecorder;
using nettest::GameTestServer;
using nettest::PollFor;
using nettest::PollUntil;
using nettest::Text;

ByteBuffer Body(const std::string& text) {
    ByteBuffer b;
    b.WriteBytesNoLenth(std::vector<uint8_t>(text.begin(), text.end()));
    return b;
}

// Collects log text for as long as it lives. There is one process-wide sink and it holds a pointer
// to this object, so the destructor has to remove it, and two instances must not overlap.
struct LogLines {
    std::mutex lock;
    std::vector<std::string> lines;
    LogLines() {
        engine::log::SetSink(
            [](engine::log::Level, std::string_view text, void* user) {
                // A lambda without captures is needed to convert to a plain function pointer, so
                // the object travels through the user pointer instead.
                auto* self = static_cast<LogLines*>(user);
                std::lock_guard guard(self->lock);
                self->lines.emplace_back(text);
            },
            this);
    }
    ~LogLines() { engine::log::SetSink(nullptr, nullptr); }
    // Compares whole lines, so the expected text has to match exactly, including the address and
    // port.
    bool Has(const std::string& line) {
        std::lock_guard guard(lock);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// A free loopback port with nothing listening on it.
int UnusedPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

class SocketClientTest : public ::testing::Test {
  protected:
    SocketClientTest() : client(io, recorder.Sink()) { client.OnRegister(); }
    // The iPhone setting made by the derived fixture is process-wide and would otherwise change
    // how later tests connect.
    ~SocketClientTest() override {
        engine::Platform::Settings().kind = engine::PlatformKind::Desktop;
    }

    // Connects and waits for 101.
    void Connect(int port) {
        client.ConnectServer("127.0.0.1", port);
        ASSERT_TRUE(WaitFor(1)) << "no connect event";
        ASSERT_EQ(recorder.Events().back().code, Protocal::Connect);
        ASSERT_TRUE(client.connected());
    }
    // The number is the total recorded since the test began, not the number of new events.
    // Expected figures therefore include connects and closes: one connect and three echoes make 4.
    bool WaitFor(size_t events, std::chrono::milliseconds limit = 10s) {
        return PollUntil(
            io, [&] { return recorder.Count() >= events; }, limit);
    }
    std::vector<std::string> MessageTexts() {
        std::vector<std::string> texts;
        for (const auto& e : recorder.Events()) {
            if (e.code == Protocal::Message) {
                texts.push_back(Text(e.data));
            }
        }
        return texts;
    }

    // The client is built from the io context and the recorder, so it is declared last: it is
    // constructed after them and destroyed before them.
    asio::io_context io;
    EventRecorder recorder;
    SocketClient client;
};

TEST_F(SocketClientTest, EchoesFramesAndCountsSendsFromTwoAfterConnect) {
    GameTestServer server;
    Connect(server.tcpPort);
    ByteBuffer a = Body("first");
    ByteBuffer b = Body("");
    ByteBuffer c = Body(std::string(70000, 'z'));  // wider than one read
    // The first send after a connect returns 2, not 1, and the count goes up by one from there.
    EXPECT_EQ(client.SendMessage(a), 2u);
    EXPECT_EQ(client.SendMessage(b), 3u);
    EXPECT_EQ(client.SendMessage(c), 4u);
    EXPECT_TRUE(a.IsClosed());  // a sent buffer is closed by the sender
    ASSERT_TRUE(WaitFor(4));    // the connect and the three echoes
    // The echoed empty frame is followed by more bytes, so it is cut at once.
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"first", "", std::string(70000, 'z')}));
}

TEST_F(SocketClientTest, SeveralFramesInOneWriteArriveInOrder) {
    GameTestServer server;
    Connect(server.tcpPort);
    ByteBuffer many = Body("!many 10 m");
    client.SendMessage(many);
    // One connect and ten messages make 11.
    ASSERT_TRUE(WaitFor(11));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>(10, "m"));
}

TEST_F(SocketClientTest, FrameSplitOverThreeReadsIsDeliveredOnceAfterTheLast) {
    GameTestServer server;
    Connect(server.tcpPort);
    ByteBuffer split = Body("!split 3 150 split-in-three");
    client.SendMessage(split);
    PollFor(io, 200ms);  // the first piece (at least) is in, the last is not
    // The one event is the connect: a frame that is still incomplete reports nothing.
    EXPECT_EQ(recorder.Count(), 1u);
    ASSERT_TRUE(WaitFor(2));
    // The extra polling would bring out a second delivery of the same frame.
    PollFor(io, 50ms);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"split-in-three"});
}

TEST_F(SocketClientTest, EmptyFrameWaitsUntilMoreBytesFollowIt) {
    GameTestServer server;
    Connect(server.tcpPort);
    ByteBuffer zero = Body("!zero");
    client.SendMessage(zero);
    PollFor(io, 300ms);
    EXPECT_EQ(recorder.Count(), 1u) << "an empty frame at the end of the data waits";
    ByteBuffer next = Body("next");
    client.SendMessage(next);
    // The echo of "next" supplies the bytes that release the held empty frame, so both messages
    // arrive: connect, empty, "next".
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"", "next"}));

    // Here the empty frame has "tail" right behind it, so it comes out without a further send.
    ByteBuffer zeroThen = Body("!zero-then tail");
    client.SendMessage(zeroThen);
    ASSERT_TRUE(WaitFor(5));
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"", "next", "", "tail"}));
}

TEST_F(SocketClientTest, SendWithoutConnectionGives105WithTheBodyAndStillCounts) {
    ByteBuffer b;
    b.WriteShort(7);
    b.WriteString("hi");
    // The failure is reported inside SendMessage, so the events can be checked below without
    // polling. The buffer stays open and can be sent again.
    EXPECT_EQ(client.SendMessage(b), 2u);
    EXPECT_EQ(client.SendMessage(b), 3u);
    EXPECT_FALSE(b.IsClosed());
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.code, Protocal::MessageFailed);
        // WriteShort(7) gives 0, 7 and WriteString("hi") gives the length 0, 2 and then the two
        // characters. The event carries the body without the frame length.
        EXPECT_EQ(e.data, (std::vector<uint8_t>{0, 7, 0, 2, 'h', 'i'}));
    }
}

TEST_F(SocketClientTest, ConnectAndDisconnectResetTheCounter) {
    GameTestServer server;
    ByteBuffer b = Body("x");
    // Two failed sends move the counter to 3, so the 2 returned after the connect proves a reset.
    client.SendMessage(b);
    client.SendMessage(b);
    Connect(server.tcpPort);
    ByteBuffer c = Body("y");
    EXPECT_EQ(client.SendMessage(c), 2u);
    client.Close();
    // The close is reported through polling. Without a second reset the next send would return 3.
    ASSERT_TRUE(PollUntil(io, [&] { return recorder.Codes().back() == Protocal::Exception; }));
    ByteBuffer d = Body("z");
    EXPECT_EQ(client.SendMessage(d), 2u);
}

TEST_F(SocketClientTest, CloseWhileConnectedGives102AndReconnectWorks) {
    LogLines log;
    GameTestServer server;
    Connect(server.tcpPort);
    client.Close();
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 102}));
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(log.Has("Connection was closed:>user disconnected!"));
    EXPECT_TRUE(log.Has("sending connecting ...127.0.0.1:" + std::to_string(server.tcpPort)));

    // Close at once followed by a new connect: the old connection is reported first.
    Connect(server.tcpPort);
    // No polling happens between the close and the connect, so the old connection's end is still
    // pending when the new attempt begins. The order 102, then 101 must hold all the same.
    client.Close();
    client.ConnectServer("127.0.0.1", server.tcpPort);
    ASSERT_TRUE(WaitFor(5));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 102, 101, 102, 101}));
    ByteBuffer b = Body("again");
    client.SendMessage(b);
    ASSERT_TRUE(WaitFor(6));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"again"});
}

TEST_F(SocketClientTest, ServerThatClosesAtOnceGives101Then103) {
    LogLines log;
    GameTestServer server({"--mode", "close"});
    client.ConnectServer("127.0.0.1", server.tcpPort);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 103}));
    // A read that returns no bytes means the peer has closed, which the client reports as 103 and
    // not as an error of its own.
    EXPECT_TRUE(log.Has("Connection was closed:>BytesRead < 1"));
}

TEST_F(SocketClientTest, UnreachableServerGives103) {
    LogLines log;
    client.ConnectServer("127.0.0.1", UnusedPort());
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{103});
    EXPECT_TRUE(log.Has("Connection was closed:>tcp connect failed! server is offline!"));
}

TEST_F(SocketClientTest, HostNameIsLookedUpForTheIPv4Client) {
    GameTestServer server;
    client.ConnectServer("localhost", server.tcpPort);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101});
}

TEST_F(SocketClientTest, BadPortFailsTheAttemptWith102) {
    LogLines log;
    // A port ends at 65535, so 70000 is refused before any connect starts. The event is there when
    // the call returns, with no polling.
    client.ConnectServer("127.0.0.1", 70000);
    ASSERT_EQ(recorder.Codes(), std::vector<int>{102});
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(log.Has("Connection was closed:>tcp connect failed!..port 70000 is out of range"));
}

TEST_F(SocketClientTest, ConnectWhileAnAttemptIsUnderWayDoesNothing) {
    GameTestServer server;
    client.ConnectServer("127.0.0.1", server.tcpPort);
    // The second target has no listener. Had this call started an attempt, a 103 would turn up
    // during the extra 100 ms.
    client.ConnectServer("127.0.0.1", UnusedPort());
    ASSERT_TRUE(WaitFor(1));
    PollFor(io, 100ms);
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101});
}

// A listener whose accept queue is full: further connects get no answer at all.
TEST_F(SocketClientTest, ConnectNotDoneWithinTheLimitGives103) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The smallest backlog lets a few connections fill the queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    // Fill the queue with connections nobody accepts.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // The fillers are non-blocking because a connect to a full queue would otherwise hang the
        // test itself.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(s);
    }
    std::this_thread::sleep_for(100ms);

    const auto start = std::chrono::steady_clock::now();
    client.ConnectServer("127.0.0.1", port);
    // The test's own limit lies well above the client's, so the 103 must come from the client
    // giving up.
    ASSERT_TRUE(WaitFor(1, 9s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(recorder.Codes(), std::vector<int>{103});
    // The lower bound rules out a quick refusal: the client really waited close to five seconds.
    EXPECT_GE(waited, 4900ms);
    for (int s : fillers) {
        ::close(s);
    }
    ::close(listener);
}

TEST_F(SocketClientTest, RawSendWritesTheBytesAsTheyAre) {
    GameTestServer server;
    ByteBuffer offline = Body("raw");
    client.RawSendMessage(offline);
    EXPECT_EQ(recorder.Codes(), std::vector<int>{105});
    EXPECT_EQ(Text(recorder.Events()[0].data), "raw");

    Connect(server.tcpPort);
    ByteBuffer frame;
    // The length is written by hand here, since a raw send adds none. The bytes are 0, 0, 0, 3,
    // 'a', 'b', 'c', which the server reads as a normal frame.
    frame.WriteUint(3);
    frame.WriteBytesNoLenth(std::vector<uint8_t>{'a', 'b', 'c'});
    client.RawSendMessage(frame);
    EXPECT_FALSE(frame.IsClosed());
    // The three events are the 105 of the offline attempt, the connect and the echo.
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"abc"});
    ByteBuffer next = Body("n");
    EXPECT_EQ(client.SendMessage(next), 2u) << "a raw send does not count";
}

// Bytes of the broken frame left in the receive buffer would be put in front of the next
// connection's data and spoil "hello".
TEST_F(SocketClientTest, ServerClosingMidFrameGives103AndTheTailIsNotCarriedOver) {
    GameTestServer server;
    Connect(server.tcpPort);
    ByteBuffer partial = Body("!partial-close");
    client.SendMessage(partial);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 103}));

    Connect(server.tcpPort);
    ByteBuffer hello = Body("hello");
    client.SendMessage(hello);
    ASSERT_TRUE(WaitFor(4));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"hello"});
}

TEST_F(SocketClientTest, GarbageFromTheServerEndsInAnEventAndTheClientRecovers) {
    {
        GameTestServer junk({"--mode", "garbage"});
        client.ConnectServer("127.0.0.1", junk.tcpPort);
        ASSERT_TRUE(PollUntil(io, [&] {
            const auto codes = recorder.Codes();
            // What the random bytes look like as a length decides how it ends, so either closing
            // code is accepted, and messages may come before it.
            return codes.size() >= 2 && (codes.back() == 102 || codes.back() == 103);
        }));
    }
    GameTestServer server;
    // The number of events so far is not fixed, so the later wait counts from here: one connect
    // and one echo.
    const size_t before = recorder.Count();
    Connect(server.tcpPort);
    ByteBuffer ok = Body("ok");
    client.SendMessage(ok);
    ASSERT_TRUE(WaitFor(before + 2));
    EXPECT_EQ(Text(recorder.Events().back().data), "ok");
}

TEST_F(SocketClientTest, ServerThatStopsReadingFailsTheSendWith102) {
    LogLines log;
    GameTestServer stuck({"--mode", "stop-reading"});
    Connect(stuck.tcpPort);
    // Far more than the loopback socket buffers hold.
    const std::vector<uint8_t> chunk(1 << 20, 'q');
    // Up to 64 sends of 1 MiB each are queued. The loop stops early once the client has given up
    // the connection.
    for (int i = 0; i < 64 && client.connected(); ++i) {
        ByteBuffer b;
        b.WriteBytesNoLenth(chunk);
        client.SendMessage(b);
        io.restart();
        io.poll();
    }
    ASSERT_TRUE(PollUntil(
        io, [&] { return recorder.Count() >= 2; }, 15s));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 102}));
    EXPECT_TRUE(log.Has("Connection was closed:>tcp send failed!..send timed out"));

    GameTestServer server;
    Connect(server.tcpPort);
    ByteBuffer b = Body("after");
    client.SendMessage(b);
    // A send that timed out must leave the client able to connect again: 101, 102, 101 and the
    // echo make 4.
    ASSERT_TRUE(WaitFor(4));
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"after"});
}

TEST_F(SocketClientTest, SendConnectUsesTheConfiguredServer) {
    GameTestServer server;
    Corvane::AppConst::SocketAddress = "127.0.0.1";
    Corvane::AppConst::SocketPort = server.tcpPort;
    client.SendConnect();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101});
}

TEST_F(SocketClientTest, DestroyingAConnectedClientLeavesNoCompletionBehind) {
    GameTestServer server;
    {
        // This client shares the io context and recorder with the fixture's own. Its echo may
        // still be under way when it is destroyed, and the polling afterwards runs whatever
        // completion is left.
        SocketClient other(io, recorder.Sink());
        other.OnRegister();
        other.ConnectServer("127.0.0.1", server.tcpPort);
        ASSERT_TRUE(WaitFor(1));
        ByteBuffer b = Body("pending");
        other.SendMessage(b);
        other.OnRemove();
    }
    PollFor(io, 200ms);
    // Removing the client reports no 102 either; the connect stays the single event.
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101});
}

// A peer of one connection on loopback, run on its own thread: it accepts the client
// and hands the connected socket to `serve`, which must end by itself (every loop in it
// is bounded). `receiveBuffer` fixes the kernel's receive buffer, so a slow reader is not
// hidden behind a large one.
class ThreadPeer {
  public:
    explicit ThreadPeer(std::function<void(int fd)> serve, int receiveBuffer = 0) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The size is set on the listening socket before listen because accepted sockets inherit
        // it, and TCP settles its window scaling during the handshake.
        if (receiveBuffer > 0) {
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port = ntohs(addr.sin_port);
        // The thread starts last, once the port is known, and uses the members through this.
        m_thread = std::thread([this, serve = std::move(serve)] {
            pollfd p{m_listen, POLLIN, 0};
            // The wait is bounded to 10 seconds. If nobody connects, serve is skipped and the
            // thread still ends, so the destructor's join cannot hang on accept.
            const int fd = ::poll(&p, 1, 10000) == 1 ? ::accept(m_listen, nullptr, nullptr) : -1;
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
            done = true;
        });
    }
    ~ThreadPeer() {
        // The thread still polls and accepts on the listening socket, so it has to end before that
        // socket is closed.
        m_thread.join();
        ::close(m_listen);
    }
    // The running thread holds a pointer to this object, so it must not be copied.
    ThreadPeer(const ThreadPeer&) = delete;
    ThreadPeer& operator=(const ThreadPeer&) = delete;

    int port = 0;
    std::atomic<bool> done{false};

  private:
    int m_listen = -1;
    std::thread m_thread;
};

// The announced length and the actual body size are separate, so a frame can claim more than it
// carries. An announced 1500 gives the bytes 0, 0, 5, 220.
std::vector<uint8_t> Frame(uint32_t announced, size_t bodyBytes, uint8_t fill) {
    std::vector<uint8_t> f(4 + bodyBytes, fill);
    f[0] = static_cast<uint8_t>(announced >> 24);
    f[1] = static_cast<uint8_t>(announced >> 16);
    f[2] = static_cast<uint8_t>(announced >> 8);
    f[3] = static_cast<uint8_t>(announced);
    return f;
}

void SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
        // connection an error result instead of a SIGPIPE that would end the test program. Such an
        // error just stops the sending, as the client may hang up on purpose.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

// Reads until the client closes, or at most `limit`.
void ReadUntilClosed(int fd, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<uint8_t> sink(65536);
    while (std::chrono::steady_clock::now() < end) {
        // Polling in slices of 100 ms lets the time limit be checked even when no data comes.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1 && ::recv(fd, sink.data(), sink.size(), 0) <= 0) {
            return;
        }
    }
}

// However the bytes are cut into reads (inside a length field, at its end, inside a body,
// at a frame's end, many frames at once), every frame arrives once, whole and in order.
TEST_F(SocketClientTest, FramesArriveWholeAndInOrderHoweverTheBytesAreCutIntoReads) {
    // The empty frame stands in the middle because one at the end of the data would be held back.
    // With the seven length fields the stream is 26544 bytes long.
    const std::vector<size_t> sizes = {5, 0, 1, 1500, 3, 25000, 7};  // one wider than a read
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::vector<uint8_t> frame = Frame(static_cast<uint32_t>(sizes[i]), sizes[i], 0);
        for (size_t b = 4; b < frame.size(); ++b) {
            // The values depend on both frame and position, so mixed-up or shifted bodies show:
            // the first body starts at 4, the third at 66.
            frame[b] = static_cast<uint8_t>(i * 31 + b);
        }
        bodies.emplace_back(frame.begin() + 4, frame.end());
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // A read of 3 bytes ends inside the first length field, one of 4 right behind it and one of 5
    // a byte into the body. The last size sends the whole stream in one write.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{6},
                         size_t{1027}, size_t{4099}, size_t{20487}, stream.size()}) {
        SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
        asio::io_context peerIo;
        asio::ip::tcp::acceptor acceptor(peerIo, {asio::ip::make_address("127.0.0.1"), 0});
        // The recorder keeps the events of earlier rounds, so this round's are counted from here.
        const size_t before = recorder.Count();
        client.ConnectServer("127.0.0.1", acceptor.local_endpoint().port());
        asio::ip::tcp::socket peer = acceptor.accept();  // the handshake needs no polling
        ASSERT_TRUE(WaitFor(before + 1));
        // Each piece is in the client's socket when the write returns; polling until
        // nothing is left to run has the client read it before the next one is written.
        for (size_t at = 0; at < stream.size(); at += chunk) {
            asio::write(peer,
                        asio::buffer(stream.data() + at, std::min(chunk, stream.size() - at)));
            // poll returns how many handlers it ran, so 0 means nothing is ready. The restart is
            // needed because a context that ran out of work stays stopped, and the count limit
            // keeps the loop finite.
            for (int i = 0; i < 1000 && io.poll() > 0; ++i) {
                io.restart();
            }
            io.restart();
        }
        ASSERT_TRUE(WaitFor(before + 1 + bodies.size()));
        const auto events = recorder.Events();
        for (size_t i = 0; i < bodies.size(); ++i) {
            ASSERT_EQ(events[before + 1 + i].code, Protocal::Message);
            EXPECT_EQ(*events[before + 1 + i].data, bodies[i]) << "frame " << i;
        }
        peer.close();
        ASSERT_TRUE(WaitFor(before + 2 + bodies.size()));  // 103
        // The exact total shows that no frame was delivered twice: one connect, seven messages and
        // one 103.
        EXPECT_EQ(recorder.Count(), before + 2 + bodies.size());
    }
}

TEST_F(SocketClientTest, BigFrameDrainsToASlowReaderAndTheFramesBehindItWait) {
    // One frame that needs seconds to drain (the reader takes a few MB/s), then small
    // frames queued behind it: none of it may fail while bytes keep moving.
    const std::vector<uint8_t> big(24 << 20, 'B');
    constexpr int kSmall = 5;
    const size_t expected = (4 + big.size()) + kSmall * (4 + 1);
    // The peer's thread fills this, so the test reads it only after the peer is done. It is
    // declared ahead of the peer, whose destructor joins the thread, and so outlives its use
    // there.
    std::vector<uint8_t> received;
    std::atomic<bool> gotAll{false};
    ThreadPeer peer(
        [&](int fd) {
            const auto end = std::chrono::steady_clock::now() + 30s;
            std::vector<uint8_t> chunk(65536);
            while (received.size() < expected && std::chrono::steady_clock::now() < end) {
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (n <= 0) {
                    return;
                }
                received.insert(received.end(), chunk.begin(), chunk.begin() + n);
                // At most 64 KiB are taken every 8 ms, so the 24 MiB need at least 384 reads, or
                // about 3 seconds.
                std::this_thread::sleep_for(8ms);
            }
            gotAll = received.size() == expected;
            // The peer keeps the connection open after the last byte, so that the client is the
            // one to close it.
            ReadUntilClosed(fd, 5s);
        },
        64 << 10);
    Connect(peer.port);
    ByteBuffer b;
    b.WriteBytesNoLenth(big);
    client.SendMessage(b);
    for (int i = 0; i < kSmall; ++i) {
        ByteBuffer s = Body(std::string(1, static_cast<char>('0' + i)));
        client.SendMessage(s);
    }
    // A lost connection also ends the wait, so a failure shows at once and not after 40 seconds.
    ASSERT_TRUE(PollUntil(
        io, [&] { return gotAll.load() || !client.connected(); }, 40s));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101}) << "no frame may fail while the peer reads";
    client.Close();
    ASSERT_TRUE(PollUntil(
        io, [&] { return peer.done.load(); }, 10s));
    ASSERT_EQ(received.size(), expected);
    // 24 MiB is 25165824 bytes, or 0x01800000, which gives these four length bytes.
    EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.begin() + 4),
              (std::vector<uint8_t>{0x01, 0x80, 0x00, 0x00}));
    std::vector<uint8_t> tail;
    for (int i = 0; i < kSmall; ++i) {
        const std::vector<uint8_t> frame{0, 0, 0, 1, static_cast<uint8_t>('0' + i)};
        tail.insert(tail.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(received.end() - kSmall * 5, received.end()), tail)
        << "the queued frames follow, in order";
}

TEST_F(SocketClientTest, CloseAfterTheServerClosedIsHarmless) {
    // The read loop of the closed connection has ended; its cancellation must not reach
    // into the freed socket.
    GameTestServer server({"--mode", "close"});
    client.ConnectServer("127.0.0.1", server.tcpPort);
    ASSERT_TRUE(WaitFor(2));
    ASSERT_EQ(recorder.Codes(), (std::vector<int>{101, 103}));
    // The connection has already been reported as ended, so this close must not add a 102.
    client.Close();
    PollFor(io, 100ms);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 103})) << "nothing left to close";

    GameTestServer echo;
    Connect(echo.tcpPort);
    client.Close();
    ASSERT_TRUE(WaitFor(4));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{101, 103, 101, 102}));
}

TEST_F(SocketClientTest, FrameAnnouncedAboveTheCeilingEndsTheConnectionWith102) {
    struct Case {
        uint32_t ceiling;
        uint32_t announced;
        bool delivered;
    };
    // The first two cases sit on either side of the limit: a frame of exactly the ceiling is
    // delivered, one byte more is refused. The last one announces the largest length four bytes
    // can hold against the default ceiling.
    const Case cases[] = {
        {1000, 1000, true},
        {1000, 1001, false},
        {SocketClient::kDefaultMaxFrameBytes, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("announced " + std::to_string(c.announced));
        LogLines log;
        // The ceiling is static and applies to clients in general, which is why the default is put
        // back at the end.
        SocketClient::SetMaxFrameBytes(c.ceiling);
        // The peer announces the frame and streams its body (up to the announced length,
        // but at most 4 MiB) for as long as the client reads.
        ThreadPeer peer([&](int fd) {
            // For the largest announced length just 4 MiB are built and sent. The refusal
            // therefore cannot depend on the whole body arriving.
            SendAll(fd, Frame(c.announced, std::min<uint32_t>(c.announced, 4u << 20), 'x'));
            ReadUntilClosed(fd, 5s);
        });
        const size_t before = recorder.Count();
        client.ConnectServer("127.0.0.1", peer.port);
        // The result is not checked here: after a timeout the comparison of codes below fails and
        // shows what did arrive.
        PollUntil(
            io, [&] { return recorder.Count() >= before + 2; }, 5s);
        const auto events = recorder.Events();
        std::vector<int> codes;
        for (size_t i = before; i < events.size(); ++i) {
            codes.push_back(events[i].code);
        }
        if (c.delivered) {
            ASSERT_EQ(codes, (std::vector<int>{101, 104}));
            EXPECT_EQ(events.back().data->size(), c.announced);
            // An accepted frame leaves the connection up, so it is closed here. That also lets the
            // peer's thread finish and the next case start unconnected.
            client.Close();
            ASSERT_TRUE(WaitFor(before + 3));
        } else {
            EXPECT_EQ(codes, (std::vector<int>{101, 102}));
            EXPECT_TRUE(log.Has("Connection was closed:>frame of " + std::to_string(c.announced) +
                                " bytes announced, above the ceiling of " +
                                std::to_string(c.ceiling) + " bytes"));
        }
        EXPECT_FALSE(client.connected());
    }
    SocketClient::SetMaxFrameBytes(SocketClient::kDefaultMaxFrameBytes);
}

// Opening a socket shows that the system supports IPv6 at all; it says nothing about a route to
// any address.
bool Ipv6Available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Runs the client with the platform set to iPhone, where it looks the host up first and tries IPv6
// before IPv4. The resolver is replaced, so the tests choose the addresses and count the lookups.
class SocketClientIosTest : public SocketClientTest {
  protected:
    void SetUp() override {
        if (!Ipv6Available()) {
            GTEST_SKIP() << "no IPv6 sockets here";
        }
        engine::Platform::Settings().kind = engine::PlatformKind::IPhone;
    }
    void Answer(std::vector<std::string> addresses) {
        // The addresses are captured by value because the resolver is called after Answer has
        // returned.
        client.SetResolver([this, addresses](const std::string& host) {
            ++lookups;
            lastHost = host;
            std::vector<asio::ip::address> out;
            for (const auto& a : addresses) {
                out.push_back(asio::ip::make_address(a));
            }
            return out;
        });
    }
    // Atomic because a lookup can run on another thread: ConnectServer is able to return while one
    // is still going on.
    std::atomic<int> lookups{0};
    std::string lastHost;
};

TEST_F(SocketClientIosTest, ConnectsOverIPv6ToTheFirstUsableAddress) {
    LogLines log;
    GameTestServer server;
    // The log line checked below names the third address, so the plain IPv4 address and "::1" were
    // both passed over.
    Answer({"127.0.0.1", "::1", "::ffff:127.0.0.1"});
    client.ConnectServer("game.test", server.tcpPort);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101});
    EXPECT_EQ(lastHost, "game.test");
    EXPECT_TRUE(
        log.Has("sending connecting ...::ffff:127.0.0.1:" + std::to_string(server.tcpPort)));
}

TEST_F(SocketClientIosTest, FailedIPv6FallsBackToIPv4OnceAndForAll) {
    GameTestServer server;
    // 127.0.0.2 is loopback too, but nothing listens there.
    Answer({"::ffff:127.0.0.2"});
    client.ConnectServer("127.0.0.1", server.tcpPort);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101}) << "only the IPv4 retry is reported";
    EXPECT_EQ(lookups, 1);

    client.Close();
    ASSERT_TRUE(WaitFor(2));
    client.ConnectServer("127.0.0.1", server.tcpPort);
    ASSERT_TRUE(WaitFor(3));
    // The client remembers the failure across connections, so the second connect goes straight to
    // IPv4 and the count stays at 1.
    EXPECT_EQ(lookups, 1) << "no IPv6 attempt after one has failed";
}

TEST_F(SocketClientIosTest, LookupErrorReachesTheCallerWithoutAnEvent) {
    client.SetResolver([](const std::string&) -> std::vector<asio::ip::address> {
        throw std::runtime_error("Host not found");
    });
    // The resolver's exception passes through ConnectServer to the caller, so no connection is
    // tried and no event follows.
    EXPECT_THROW(client.ConnectServer("nowhere.test", 1), std::runtime_error);
    PollFor(io, 50ms);
    EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(SocketClientIosTest, SlowLookupIsWaitedForAtMostTwoSeconds) {
    GameTestServer server;
    client.SetResolver([](const std::string&) {
        // The lookup takes longer than the client waits, and its late answer is an address without
        // a listener. The 101 must therefore come from the IPv4 fallback.
        std::this_thread::sleep_for(2500ms);
        return std::vector<asio::ip::address>{asio::ip::make_address("::ffff:127.0.0.2")};
    });
    const auto start = std::chrono::steady_clock::now();
    client.ConnectServer("127.0.0.1", server.tcpPort);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1900ms);
    // The upper bound lies below the lookup's 2500 ms, which proves that the call returned without
    // it. Until then ConnectServer blocks its caller.
    EXPECT_LT(waited, 2400ms);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{101});
    std::this_thread::sleep_for(600ms);  // let the abandoned lookup finish
}

}  // namespace
