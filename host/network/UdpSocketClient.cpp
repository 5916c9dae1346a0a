/*
 * Exchanges datagrams with one IPv4 peer over a socket that Connect can replace. Connect starts
 * the receive thread on first use, stores the new socket and peer, and queues a receive; Receive
 * passes a matching datagram to the sink and queues the next one, so the chain runs until an error
 * or a close. m_lock guards the current socket and both endpoints between that thread and the
 * callers.
 */
#include "host/network/UdpSocketClient.h"

#include <stdexcept>

#include "engine/log/Log.h"
#include "host/network/Protocal.h"

using asio::ip::udp;

// A pending receive's handler holds a shared pointer to this, so the buffer and sender it writes
// into stay valid after udp_client is dropped.
struct UdpSocketClient::Socket {
    explicit Socket(asio::io_context& io) : socket(io), buffer(kMaxDatagram) {}

    udp::socket socket;
    std::vector<uint8_t> buffer;
    udp::endpoint sender;
};

UdpSocketClient::UdpSocketClient(Corvane::NetworkEventSink sink) : m_sink(std::move(sink)) {}

UdpSocketClient::~UdpSocketClient() {
    Close();
    if (m_thread.joinable()) {
        m_work.reset();
        m_io.stop();
        // Handlers use this object's members, so the thread must finish before they are destroyed.
        m_thread.join();
    }
}

void UdpSocketClient::Connect(const std::string& ip, int port) {
    Close();
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(ip, ec);
    if (ec) {
        throw std::invalid_argument("UdpConnect: \"" + ip + "\" is not a numeric IP address");
    }
    if (!address.is_v4()) {
        throw std::invalid_argument("UdpConnect: \"" + ip + "\" is not an IPv4 address");
    }
    if (port < 0 || port > 65535) {
        throw std::invalid_argument("UdpConnect: port " + std::to_string(port) +
                                    " is out of range");
    }
    if (!m_thread.joinable()) {
        // Without the guard run() would return once no receive is pending, as between Close and
        // the next Connect, and later sockets would get no completions.
        m_work.emplace(m_io.get_executor());
        m_thread = std::thread([this] { m_io.run(); });
    }

    auto socket = std::make_shared<Socket>(m_io);
    socket->socket.open(udp::v4());
    socket->socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0));
    std::lock_guard lock(m_lock);
    m_serverIpEndPoint = udp::endpoint(address, static_cast<uint16_t>(port));
    m_recieveIPEndPoint = udp::endpoint(asio::ip::address_v4::any(), 0);
    udp_client = socket;
    StartReceive(socket);
}

void UdpSocketClient::StartReceive(const std::shared_ptr<Socket>& socket) {
    socket->socket.async_receive_from(
        asio::buffer(socket->buffer), socket->sender,
        [this, socket](const asio::error_code& ec, size_t n) { Receive(socket, ec, n); });
}

void UdpSocketClient::Receive(const std::shared_ptr<Socket>& socket, const asio::error_code& ec,
                              size_t n) {
    std::lock_guard lock(m_lock);
    // Closed meanwhile, or a completion of a socket that a later Connect replaced: the
    // current socket is not this completion's to close.
    if (!udp_client || udp_client != socket) {
        return;
    }
    if (ec) {
        engine::log::Warning(ec.message());
        CloseLocked();
        return;
    }
    m_recieveIPEndPoint = socket->sender;
    if (m_recieveIPEndPoint == m_serverIpEndPoint) {
        // The sink runs with m_lock held, so it must not call back into this client: std::mutex is
        // not recursive. The bytes are copied because the next receive reuses the buffer.
        m_sink(Corvane::Protocal::UdpMessage,
               std::vector<uint8_t>(socket->buffer.begin(), socket->buffer.begin() + n));
    }
    StartReceive(socket);
}

void UdpSocketClient::SendMessage(std::span<const uint8_t> msg) {
    std::lock_guard lock(m_lock);
    if (!udp_client) {
        return;
    }
    asio::error_code ec;
    udp_client->socket.send_to(asio::buffer(msg.data(), msg.size()), m_serverIpEndPoint, 0, ec);
    if (ec) {
        engine::log::Error(ec.message());
    }
}

void UdpSocketClient::Close() {
    std::lock_guard lock(m_lock);
    CloseLocked();
}

void UdpSocketClient::CloseLocked() {
    if (!udp_client) {
        return;
    }
    asio::error_code ec;
    // Closing cancels the pending receive; when its handler runs it finds udp_client empty or
    // replaced and returns without queuing another.
    udp_client->socket.close(ec);
    udp_client.reset();
}

uint16_t UdpSocketClient::LocalPort() {
    std::lock_guard lock(m_lock);
    if (!udp_client) {
        return 0;
    }
    asio::error_code ec;
    const udp::endpoint local = udp_client->socket.local_endpoint(ec);
    return ec ? 0 : local.port();
}
