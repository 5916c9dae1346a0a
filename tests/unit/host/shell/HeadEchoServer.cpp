/*
 * Runs an asio accept loop on its own thread and sends each request's head back as the reply body,
 * so a test can read what its client really sent. Each connection is read up to the blank line,
 * answered once and shut down.
 */
#include "HeadEchoServer.h"

#include <asio.hpp>
#include <thread>

namespace utiltest {

struct HeadEchoServer::Impl {
    asio::io_context io;
    // Port 0 lets the system pick a free one, which port() reads back. The acceptor is built from
    // io, so io must be declared first.
    asio::ip::tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    std::thread thread;

    void Accept() {
        acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            if (ec) {
                return;
            }
            // The handlers share ownership of socket and buffer, which keeps both alive until the
            // last one has run.
            auto s = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
            auto buffer = std::make_shared<asio::streambuf>();
            asio::async_read_until(
                *s, *buffer, "\r\n\r\n", [s, buffer](std::error_code rec, std::size_t length) {
                    if (rec) {
                        return;
                    }
                    // The read may fetch bytes beyond the blank line; length ends right after it,
                    // so a request body is left out.
                    std::string head(
                        asio::buffers_begin(buffer->data()),
                        asio::buffers_begin(buffer->data()) + static_cast<long>(length));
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
    // The accept must be pending before the thread starts, because run() returns at once when
    // there is no work.
    impl_->Accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

HeadEchoServer::~HeadEchoServer() {
    // An accept is normally still pending, so without stop() the join would wait forever.
    impl_->io.stop();
    impl_->thread.join();
}

int HeadEchoServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

}  // namespace utiltest
