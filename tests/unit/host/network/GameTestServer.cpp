/*
 * Starts the game test server as a child process and gives tests the means to watch a network
 * client. The constructor spawns the child with stdin and stdout on pipes, reads the ports it
 * prints and returns once it reports ready. EventRecorder collects events through the sink it
 * hands out, under a mutex, while PollUntil drives the io_context on the calling thread until a
 * condition holds.
 */
#include "GameTestServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nettest {

GameTestServer::GameTestServer(const std::vector<std::string>& args) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> all = {GAME_TEST_SERVER_EXE, "--watch-stdin"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of all, so that vector must not change until posix_spawn
    // has returned.
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's copies of the child's pipe ends are closed next: with the write end still open
    // here, reading out[0] would not report end of file if the child died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(in[1]);
        throw std::runtime_error("cannot start the game test server");
    }
    m_pid = pid;
    m_stdin = in[1];

    // Read "tcp P", "udp P", "ready" with a deadline.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One read may deliver part of a line or several lines, so the marker is searched in all text
    // gathered so far. Polling in 100 ms slices lets the deadline be checked while the child is
    // silent.
    while (text.find("ready\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
        if (word == "tcp") {
            lines >> tcpPort;
        } else if (word == "udp") {
            lines >> udpPort;
        }
    }
    // The UDP port may stay 0, but a TCP port is required. Stop is called by hand because the
    // destructor does not run when a constructor throws.
    if (text.find("ready\n") == std::string::npos || tcpPort == 0) {
        Stop();
        throw std::runtime_error("the game test server did not get ready: " + text);
    }
}

GameTestServer::~GameTestServer() {
    Stop();
}

// Asks with SIGTERM and reaps the child once it exits; after five seconds it sends SIGKILL and
// waits without a limit. Setting both members to -1 makes a repeated call do nothing.
void GameTestServer::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pid = -1;
    }
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

Corvane::NetworkEventSink EventRecorder::Sink() {
    // The sink captures this, so the recorder must outlive whatever calls the sink.
    return [this](int code, std::optional<std::vector<uint8_t>> data) {
        std::lock_guard lock(m_lock);
        m_events.push_back({code, std::move(data)});
    };
}

std::vector<Corvane::NetworkEvent> EventRecorder::Events() {
    std::lock_guard lock(m_lock);
    return m_events;
}

size_t EventRecorder::Count() {
    std::lock_guard lock(m_lock);
    return m_events.size();
}

std::vector<int> EventRecorder::Codes() {
    std::lock_guard lock(m_lock);
    std::vector<int> codes;
    for (const auto& e : m_events) {
        codes.push_back(e.code);
    }
    return codes;
}

bool PollUntil(asio::io_context& io, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // An io_context that ran out of work is stopped, and without the restart poll would return
        // at once and run no new handlers.
        io.restart();
        io.poll();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PollFor(asio::io_context& io, std::chrono::milliseconds span) {
    PollUntil(
        io, [] { return false; }, span);
}

std::string Text(const std::optional<std::vector<uint8_t>>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

}  // namespace nettest
