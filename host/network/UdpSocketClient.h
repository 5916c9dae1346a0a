#pragma once

// A standard header ahead of Asio: Asio picks its allocator from the library's
// configuration, and every file must see the same choice.
#include <cstddef>

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/network/NetworkEventQueue.h"

// Unframed datagrams with one peer. Every datagram from that peer (its address and
// port) becomes event 106 with the datagram as data; others are dropped. Receive
// completions run on a thread of the client's own and only call the event sink.
// Connect, SendMessage and Close are called from the main thread.
class UdpSocketClient {
  public:
    static constexpr size_t kMaxDatagram = 65536;

    explicit UdpSocketClient(Corvane::NetworkEventSink sink);
    ~UdpSocketClient();
    UdpSocketClient(const UdpSocketClient&) = delete;
    UdpSocketClient& operator=(const UdpSocketClient&) = delete;

    // Closes any open socket, then opens a new one on a free local port with
    // (ip, port) as the peer. `ip` must be a numeric IPv4 address; anything else throws
    // std::invalid_argument (the previous socket stays closed).
    void Connect(const std::string& ip, int port);
    // One datagram to the peer; nothing when no socket is open. A send error is logged
    // and the socket stays open.
    void SendMessage(std::span<const uint8_t> msg);
    void Close();

    // The local port of the open socket, 0 when none is open.
    uint16_t LocalPort();

  private:
    struct Socket;

    void StartReceive(const std::shared_ptr<Socket>& socket);
    void Receive(const std::shared_ptr<Socket>& socket, const asio::error_code& ec, size_t n);
    void CloseLocked();

    Corvane::NetworkEventSink m_sink;
    asio::io_context m_io;  // runs the receive completions on m_thread
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::thread m_thread;

    std::mutex m_lock;  // the socket's lock: sends, receive completions, open and close
    std::shared_ptr<Socket> udp_client;
    asio::ip::udp::endpoint m_serverIpEndPoint;
    asio::ip::udp::endpoint m_recieveIPEndPoint{asio::ip::address_v4::any(), 0};
};
