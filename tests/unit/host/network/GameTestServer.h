#pragma once

// A standard header ahead of Asio: Asio picks its allocator from the library's
// configuration, and every file must see the same choice.
#include <cstddef>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/network/NetworkEventQueue.h"

namespace nettest {

// The loopback game test server as a child process, started with `args` and stopped
// (by its process id) when this goes out of scope.
class GameTestServer {
  public:
    explicit GameTestServer(const std::vector<std::string>& args = {});
    ~GameTestServer();
    GameTestServer(const GameTestServer&) = delete;
    GameTestServer& operator=(const GameTestServer&) = delete;

    int tcpPort = 0;
    int udpPort = 0;

  private:
    void Stop();

    int m_pid = -1;
    int m_stdin = -1;
};

// Records the events a client puts out; safe to feed from any thread.
class EventRecorder {
  public:
    Corvane::NetworkEventSink Sink();
    std::vector<Corvane::NetworkEvent> Events();
    size_t Count();
    std::vector<int> Codes();

  private:
    std::mutex m_lock;
    std::vector<Corvane::NetworkEvent> m_events;
};

// Runs `io` the way the frame loop does (one poll per pass) until `done` holds or the
// deadline passes. Returns whether `done` held.
bool PollUntil(asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
// Polls `io` for the whole of `span`.
void PollFor(asio::io_context& io, std::chrono::milliseconds span);

std::string Text(const std::optional<std::vector<uint8_t>>& data);

}  // namespace nettest
