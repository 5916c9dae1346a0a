/*
 * Checks the queue that carries network events from the threads producing them to the one handler
 * that takes them out. The queue is reached through static functions, so the tests share it and
 * start by emptying it. The single-threaded tests pin down order, a throwing handler and events
 * without data. The load test feeds it from three producers at once while the main loop polls the
 * io context and then dispatches, as a frame would.
 */
#include "host/network/NetworkEventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "GameTestServer.h"
#include "host/network/ByteBuffer.h"
#include "host/network/Protocal.h"
#include "host/network/SocketClient.h"
#include "host/network/UdpSocketClient.h"

namespace {

using namespace std::chrono_literals;
using Corvane::NetworkEvent;
using Corvane::NetworkEventQueue;

// Events left behind by an earlier test would otherwise be counted in the next one.
void Drain() {
    NetworkEventQueue::DispatchAll([](NetworkEvent&&) {});
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(NetworkEventQueue, DeliversInOrderIncludingEventsAddedWhileDispatching) {
    Drain();
    for (int i = 0; i < 10; ++i) {
        NetworkEventQueue::AddEvent(Corvane::Protocal::Message, Bytes(std::to_string(i)));
    }
    std::vector<std::string> seen;
    // The result counts the event added during the pass too: 10 queued beforehand plus 1 makes 11.
    const size_t handled = NetworkEventQueue::DispatchAll([&](NetworkEvent&& e) {
        seen.push_back(nettest::Text(e.data));
        // The size is 3 while "2" is being handled, so "3" to "9" are still queued and "again" has
        // to come out behind "9".
        if (seen.size() == 3) {
            // A handler (the scripts' "OnSocket") may enqueue again without deadlock; the
            // new event comes in the same pass, after those already queued.
            NetworkEventQueue::AddEvent(900, Bytes("again"));
        }
    });
    EXPECT_EQ(handled, 11u);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(std::to_string(i));
    }
    expected.push_back("again");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(NetworkEventQueue::Count(), 0u);
}

TEST(NetworkEventQueue, EventsAfterAThrowingHandlerStayQueuedInOrder) {
    Drain();
    for (int i = 0; i < 4; ++i) {
        NetworkEventQueue::AddEvent(900, Bytes(std::to_string(i)));
    }
    // The handler throws on the second of four events. That event has already left the queue and
    // is not put back, so the next pass starts at "2".
    EXPECT_THROW(NetworkEventQueue::DispatchAll([](NetworkEvent&& e) {
                     if (nettest::Text(e.data) == "1") {
                         throw std::runtime_error("script error");
                     }
                 }),
                 std::runtime_error);
    std::vector<std::string> rest;
    NetworkEventQueue::DispatchAll(
        [&](NetworkEvent&& e) { rest.push_back(nettest::Text(e.data)); });
    EXPECT_EQ(rest, (std::vector<std::string>{"2", "3"}));
}

TEST(NetworkEventQueue, EventWithoutDataGivesAnEmptyBuffer) {
    Drain();
    // No data is distinct from an empty vector: the dequeued event still has no value, and
    // ByteBuffer turns that into a buffer with nothing to read.
    NetworkEventQueue::AddEvent(Corvane::Protocal::Connect, std::nullopt);
    NetworkEvent event;
    ASSERT_TRUE(NetworkEventQueue::TryDequeue(event));
    EXPECT_FALSE(event.data.has_value());
    Corvane::ByteBuffer buffer(std::move(event.data));
    EXPECT_TRUE(buffer.ToBytes().empty());
    EXPECT_THROW(buffer.ReadByte(), Corvane::EndOfStreamError);
    EXPECT_FALSE(NetworkEventQueue::TryDequeue(event));
}

// Producers: a UDP peer thread (through the UDP client's receive thread), TCP echoes
// (through the main-thread continuations) and a thread calling AddEvent directly.
// Every event must come out exactly once and in its producer's order.
TEST(NetworkEventQueue, UnderLoadEveryEventArrivesOnceInProducerOrder) {
    Drain();
    constexpr int kUdp = 2000;
    constexpr int kTcp = 2000;
    constexpr int kDirect = 5000;
    nettest::GameTestServer server;

    asio::io_context io;
    // Both clients get AddEvent itself as their sink, so their events land in the same static
    // queue as those of the direct thread.
    SocketClient tcp(io, NetworkEventQueue::AddEvent);
    tcp.OnRegister();
    UdpSocketClient udp(NetworkEventQueue::AddEvent);

    // The UDP peer: a socket of ours that the client takes as its peer.
    asio::io_context peerIo;
    asio::ip::udp::socket peer(peerIo, {asio::ip::make_address("127.0.0.1"), 0});
    udp.Connect("127.0.0.1", peer.local_endpoint().port());
    const asio::ip::udp::endpoint clientEndpoint(asio::ip::make_address("127.0.0.1"),
                                                 udp.LocalPort());

    tcp.ConnectServer("127.0.0.1", server.tcpPort);
    std::map<int, int> next;  // producer code -> next expected index
    std::map<int, int> count;
    bool ordered = true;
    // Datagrams the dispatch has delivered: the sender keeps a bounded window in flight,
    // since a datagram the kernel drops from a full receive buffer is lost for good.
    std::atomic<int> udpDelivered{0};
    auto consume = [&](NetworkEvent&& e) {
        ++count[e.code];
        if (e.code == Corvane::Protocal::UdpMessage) {
            udpDelivered.fetch_add(1);
        }
        // The connect event carries no number, and std::stoi would throw on its text. It is
        // counted before this return because the wait below depends on that count.
        if (e.code == Corvane::Protocal::Connect) {
            return;
        }
        const int index = std::stoi(nettest::Text(e.data));
        // The flag stays false after one mismatch. For 0, 1, 3 the expected index is 2 when 3
        // arrives, so a lost, repeated or swapped event shows.
        ordered = ordered && index == next[e.code];
        next[e.code] = index + 1;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The load starts after the connect, since messages sent without a connection would come back
    // as failures.
    while (count[Corvane::Protocal::Connect] == 0 && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.poll();
        NetworkEventQueue::DispatchAll(consume);
    }
    ASSERT_EQ(count[Corvane::Protocal::Connect], 1);

    std::atomic<bool> go{false};
    std::thread udpSender([&] {
        while (!go) {
            std::this_thread::yield();
        }
        for (int i = 0; i < kUdp; ++i) {
            // With none delivered, i = 64 is the first to wait, so at most 64 datagrams are in
            // flight. The deadline ends the wait if one is lost, which lets the join below return.
            while (i - udpDelivered.load() >= 64 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100us);
            }
            const std::string text = std::to_string(i);
            peer.send_to(asio::buffer(text), clientEndpoint);
        }
    });
    std::thread direct([&] {
        while (!go) {
            std::this_thread::yield();
        }
        for (int i = 0; i < kDirect; ++i) {
            NetworkEventQueue::AddEvent(900, Bytes(std::to_string(i)));
        }
    });
    go = true;
    int sent = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           (count[Corvane::Protocal::Message] < kTcp ||
            count[Corvane::Protocal::UdpMessage] < kUdp || count[900] < kDirect)) {
        for (int k = 0; k < 50 && sent < kTcp; ++k, ++sent) {
            Corvane::ByteBuffer b;
            b.WriteBytesNoLenth(Bytes(std::to_string(sent)));
            tcp.SendMessage(b);
        }
        io.restart();
        io.poll();  // one frame: continuations, then the dispatch
        NetworkEventQueue::DispatchAll(consume);
        std::this_thread::sleep_for(100us);
    }
    udpSender.join();
    direct.join();
    // The extra time and last pass let a late duplicate arrive, which would push a count past its
    // expected value.
    std::this_thread::sleep_for(20ms);
    io.restart();
    io.poll();
    NetworkEventQueue::DispatchAll(consume);

    EXPECT_TRUE(ordered);
    EXPECT_EQ(count[Corvane::Protocal::Message], kTcp);
    EXPECT_EQ(count[Corvane::Protocal::UdpMessage], kUdp);
    EXPECT_EQ(count[900], kDirect);
    EXPECT_EQ(next[Corvane::Protocal::Message], kTcp);
    EXPECT_EQ(next[Corvane::Protocal::UdpMessage], kUdp);
    EXPECT_EQ(next[900], kDirect);
    udp.Close();
}

}  // namespace
