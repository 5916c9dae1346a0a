/*
 * Runs UdpSocketClient against a GameTestServer on the loopback address. The client reports what
 * it receives through the sink of an EventRecorder, and the tests read codes and data back from
 * that recorder. Replies arrive some time after SendMessage returns, so a test first waits for the
 * expected count with WaitFor and then takes the events. The remaining checks cover the client
 * without a socket, refused addresses and repeated Connect calls.
 */
#include "host/network/UdpSocketClient.h"

#include <gtest/gtest.h>

#include <thread>

#include "GameTestServer.h"
#include "host/network/Protocal.h"

namespace {

using namespace std::chrono_literals;
using nettest::EventRecorder;
using nettest::GameTestServer;
using nettest::Text;

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Polls the recorder about once a millisecond until it holds at least n events, and returns false
// once the limit has passed. True does not mean exactly n: surplus events need their own check.
bool WaitFor(EventRecorder& recorder, size_t n, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (recorder.Count() < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(UdpSocketClient, SendBeforeConnectDoesNothing) {
    EventRecorder recorder;
    UdpSocketClient client(recorder.Sink());
    client.SendMessage(Bytes("nobody"));
    client.Close();
    EXPECT_EQ(client.LocalPort(), 0);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST(UdpSocketClient, DatagramsFromThePeerBecome106InOrder) {
    GameTestServer server({"--udp"});
    EventRecorder recorder;
    // Locals are destroyed in reverse order, so the client goes before the recorder that supplied
    // its sink.
    UdpSocketClient client(recorder.Sink());
    client.Connect("127.0.0.1", server.udpPort);
    EXPECT_NE(client.LocalPort(), 0);
    client.SendMessage(Bytes("ping"));
    ASSERT_TRUE(WaitFor(recorder, 1));
    client.SendMessage({});  // an empty buffer is an empty datagram
    ASSERT_TRUE(WaitFor(recorder, 2));
    const auto events = recorder.Events();
    EXPECT_EQ(events[0].code, Corvane::Protocal::UdpMessage);
    EXPECT_EQ(Text(events[0].data), "ping");
    EXPECT_EQ(events[1].code, Corvane::Protocal::UdpMessage);
    ASSERT_TRUE(events[1].data.has_value());
    EXPECT_TRUE(events[1].data->empty());
}

TEST(UdpSocketClient, DatagramFromAnotherPortIsDroppedAndReceivingGoesOn) {
    GameTestServer server({"--udp"});
    EventRecorder recorder;
    UdpSocketClient client(recorder.Sink());
    client.Connect("127.0.0.1", server.udpPort);
    client.SendMessage(Bytes("!other stranger"));
    ASSERT_TRUE(WaitFor(recorder, 1));
    // WaitFor returns at the first event, so this pause gives an unwanted second one time to show
    // up before the size is checked.
    std::this_thread::sleep_for(50ms);
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(Text(events[0].data), "after:stranger");
}

TEST(UdpSocketClient, ConnectRefusesWhatIsNotANumericIPv4Peer) {
    GameTestServer server({"--udp"});
    EventRecorder recorder;
    UdpSocketClient client(recorder.Sink());
    client.Connect("127.0.0.1", server.udpPort);
    for (const char* bad : {"localhost", "", "1.2.3", "::1", "300.1.1.1"}) {
        EXPECT_THROW(client.Connect(bad, server.udpPort), std::invalid_argument) << bad;
        EXPECT_EQ(client.LocalPort(), 0) << "the previous socket is closed first";
    }
    // 65536 is one more than a 16-bit port number can hold.
    EXPECT_THROW(client.Connect("127.0.0.1", 65536), std::invalid_argument);
    client.SendMessage(Bytes("dropped"));  // no socket: nothing happens

    // A later Connect opens a fresh socket that works.
    client.Connect("127.0.0.1", server.udpPort);
    client.SendMessage(Bytes("back"));
    ASSERT_TRUE(WaitFor(recorder, 1));
    EXPECT_EQ(Text(recorder.Events()[0].data), "back");
}

TEST(UdpSocketClient, ReconnectReplacesTheSocketAndItsPeer) {
    GameTestServer first({"--udp"});
    GameTestServer second({"--udp"});
    EventRecorder recorder;
    UdpSocketClient client(recorder.Sink());
    client.Connect("127.0.0.1", first.udpPort);
    client.SendMessage(Bytes("one"));
    ASSERT_TRUE(WaitFor(recorder, 1));
    // Connect is called again without Close. The recorder keeps the earlier event, so the second
    // server's reply is at index 1.
    client.Connect("127.0.0.1", second.udpPort);
    client.SendMessage(Bytes("two"));
    ASSERT_TRUE(WaitFor(recorder, 2));
    EXPECT_EQ(Text(recorder.Events()[1].data), "two");
}

}  // namespace
