/*
 * Runs the loopback servers that web tests talk to, and the bounded waits around them. One server
 * is a Python child process: a free port is picked, the script is started on it, and the
 * constructor waits until the port accepts connections. The other lives in this process as an asio
 * accept loop on its own thread. Both are shut down by their destructors, so a test only has to
 * keep the object alive while it sends requests and polls them to completion.
 */
#include "Servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <thread>
#include <vector>

namespace utiltest {
namespace {

// Port and address are stored in network byte order, as the socket calls expect. Port 0 asks the
// system to choose one.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Binds to port 0, reads back the port the system chose and closes the socket, so the caller's
// server can bind that number itself.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh socket for each try, since one whose connect has failed cannot portably be used
        // again.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (open) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

EchoServer::EchoServer(const std::string& logFile) : port_(FreePort()) {
    // Both strings are built before the fork: other threads may exist, and a child forked from
    // such a process should not allocate memory before exec.
    const std::string script =
        std::string(CORVANE_SOURCE_DIR) + "/tests/unit/engine/web/echo_server.py";
    const std::string port = std::to_string(port_);
    pid_ = ::fork();
    // The child sends its output to the log file, or keeps the inherited output if the file cannot
    // be opened. If python3 cannot be started it leaves through _exit, which skips the exit
    // handlers and stream buffers copied from the test process.
    if (pid_ == 0) {
        int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execlp("python3", "python3", script.c_str(), port.c_str(), nullptr);
        ::_exit(127);
    }
    // A failed fork gives -1 and skips the wait.
    running_ = pid_ > 0 && WaitForPort(port_, std::chrono::seconds(10));
}

EchoServer::~EchoServer() {
    // Without this check a failed fork would lead to kill(-1, ...), which signals every process
    // the user may signal.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG returns 0 while the child still runs and its id once it has been reaped. After
        // five seconds SIGKILL follows with a blocking wait, so no zombie stays behind.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

struct HeadEchoServer::Impl {
    // Declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    std::thread thread;

    // Takes one connection and then queues the next accept, so the io_context does not run out of
    // work. An error ends the chain.
    void Accept() {
        acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) {
                return;
            }
            // Socket and buffer are shared with the handlers, which keep them alive after this
            // function has returned.
            auto s = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
            auto buffer = std::make_shared<asio::streambuf>();
            asio::async_read_until(
                *s, *buffer, "\r\n\r\n", [s, buffer](std::error_code rec, std::size_t length) {
                    if (rec) {
                        return;
                    }
                    // The buffer may already hold bytes beyond the blank line; length ends just
                    // after it, so only the head is echoed.
                    std::string head(
                        asio::buffers_begin(buffer->data()),
                        asio::buffers_begin(buffer->data()) + static_cast<long>(length));
                    // async_write does not copy its data, so the reply must live until the
                    // completion handler has run.
                    auto reply = std::make_shared<std::string>(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                        "Connection: close\r\nContent-Length: " +
                        std::to_string(head.size()) + "\r\n\r\n" + head);
                    asio::async_write(*s, asio::buffer(*reply),
                                      [s, reply](std::error_code, std::size_t) {
                                          std::error_code ignored;
                                          s->shutdown(asio::socket_base::shutdown_both, ignored);
                                      });
                });
            Accept();
        });
    }
};

HeadEchoServer::HeadEchoServer() : impl_(std::make_unique<Impl>()) {
    // Queued before the thread starts, because run() returns at once when there is no work.
    impl_->Accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

HeadEchoServer::~HeadEchoServer() {
    // Stopping makes run() return so that the join can finish; destroying a thread that is still
    // joinable would end the program.
    impl_->io.stop();
    impl_->thread.join();
}

int HeadEchoServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

bool PollUntilDone(const engine::WebRequest& request, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!request.IsDone() && std::chrono::steady_clock::now() < deadline) {
        engine::WebRequest::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked again after the loop, so a request completed by the last poll counts even if the limit
    // has passed.
    return request.IsDone();
}

}  // namespace utiltest
