// Receive throughput of 1 KiB frames over loopback: the whole client path (socket
// read, frame reassembly, one event per frame into the network event queue, drained
// as the frame loop would) against a raw blocking reader of the same byte stream.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/log/Log.h"
#include "host/network/NetworkEventQueue.h"
#include "host/network/Protocal.h"
#include "host/network/SocketClient.h"
#include "support/MedianRates.h"

namespace {

using asio::ip::tcp;

constexpr size_t kFrameBody = 1024;
constexpr size_t kFrames = 16384;  // 16 MiB of bodies per pass

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> stream = [] {
        std::vector<uint8_t> out;
        out.reserve(kFrames * (4 + kFrameBody));
        for (size_t i = 0; i < kFrames; ++i) {
            const uint32_t n = kFrameBody;
            out.push_back(static_cast<uint8_t>(n >> 24));
            out.push_back(static_cast<uint8_t>(n >> 16));
            out.push_back(static_cast<uint8_t>(n >> 8));
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), kFrameBody, static_cast<uint8_t>(i));
        }
        return out;
    }();
    return stream;
}

// Accepts one connection on loopback and writes the whole stream to it.
class Sender {
  public:
    Sender() : m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
        m_thread = std::thread([this] {
            tcp::socket peer = m_acceptor.accept();
            asio::write(peer, asio::buffer(Stream()));
            asio::error_code ec;
            peer.shutdown(tcp::socket::shutdown_send, ec);
            // Wait for the reader to finish before closing.
            uint8_t byte;
            peer.read_some(asio::buffer(&byte, 1), ec);
        });
    }
    ~Sender() { m_thread.join(); }
    int Port() const { return m_acceptor.local_endpoint().port(); }

  private:
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
};

void BM_RawSocketReader(benchmark::State& state) {
    std::vector<uint8_t> buffer(SocketClient::MAX_READ);
    for (auto _ : state) {
        Sender sender;
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(sender.Port())});
        size_t total = 0;
        asio::error_code ec;
        while (total < Stream().size()) {
            total += socket.read_some(asio::buffer(buffer), ec);
            if (ec) {
                break;
            }
        }
        benchmark::DoNotOptimize(total);
        socket.close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
}

void BM_ClientToEventQueue(benchmark::State& state) {
    engine::log::SetEnabled(false);
    Corvane::NetworkEventQueue::DispatchAll([](Corvane::NetworkEvent&&) {});
    for (auto _ : state) {
        Sender sender;
        asio::io_context io;
        SocketClient client(io, Corvane::NetworkEventQueue::AddEvent,
                            Corvane::NetworkEventQueue::AddEvents);
        client.OnRegister();
        client.ConnectServer("127.0.0.1", sender.Port());
        size_t messages = 0;
        while (messages < kFrames) {
            io.restart();
            io.run_one();
            io.poll();
            Corvane::NetworkEventQueue::DispatchAll([&](Corvane::NetworkEvent&& e) {
                if (e.code == Corvane::Protocal::Message) {
                    ++messages;
                    benchmark::DoNotOptimize(e.data->data());
                }
            });
        }
        client.Close();
        io.restart();
        io.poll();
        Corvane::NetworkEventQueue::DispatchAll([](Corvane::NetworkEvent&&) {});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Stream().size()));
    engine::log::SetEnabled(true);
}

BENCHMARK(BM_RawSocketReader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientToEventQueue)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The process settings of the frame loop apply, as in the player.
    engine::Application::Instance();
    // The two benchmarks' repetitions take turns, so a change of load on a shared machine
    // falls on both alike instead of on one of them.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianRates reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double raw = reporter.rates["BM_RawSocketReader"];
    const double client = reporter.rates["BM_ClientToEventQueue"];
    if (raw > 0 && client > 0) {
        std::printf(
            "net_receive ratio (client path to event queue / raw reader): %.2f (goal >= 0.9)\n",
            client / raw);
    }
    benchmark::Shutdown();
    return 0;
}
