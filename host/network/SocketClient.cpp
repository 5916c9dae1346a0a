#include "host/network/SocketClient.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/network/Protocal.h"
#include "host/shell/AppConst.h"

using asio::ip::tcp;

// One connection attempt or connection. Completions hold it alive and compare it with
// the client's current one, so a completion of an attempt that has been replaced or
// closed changes nothing.
struct SocketClient::Connection {
    explicit Connection(asio::io_context& io)
        : socket(io), resolver(io), timer(io), sendTimer(io) {}

    tcp::socket socket;
    tcp::resolver resolver;
    asio::steady_timer timer;      // the connect limit
    asio::steady_timer sendTimer;  // watches that written bytes keep moving
    bool isConnected = false;
    bool timedOut = false;
    // Frames go out one after the other, in the order they were sent; the front one is
    // written to its end before the next begins, so frames never interleave.
    std::deque<std::vector<uint8_t>> outgoing;
    size_t frontWritten = 0;  // bytes of the front frame already written
    bool writing = false;
    bool stallWatch = false;  // sendTimer is waiting
    std::chrono::steady_clock::time_point lastMoved;
};

// The cancellation signal of one read loop.
struct SocketClient::ReadLoop {
    asio::cancellation_signal signal;
    bool cancelled = false;
};

namespace {

bool OsSupportsIPv6() {
    static const bool supported = [] {
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        return true;
    }();
    return supported;
}

std::vector<asio::ip::address> SystemResolve(const std::string& host) {
    asio::io_context io;
    tcp::resolver resolver(io);
    std::vector<asio::ip::address> addresses;
    for (const auto& entry : resolver.resolve(host, "")) {
        addresses.push_back(entry.endpoint().address());
    }
    return addresses;
}

// The send and receive time-outs of the socket itself; they bound blocking calls only.
void ApplySocketOptions(tcp::socket& socket) {
    asio::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    timeval tv{};
    tv.tv_sec = SocketClient::kSendReceiveTimeout.count() / 1000;
    tv.tv_usec = (SocketClient::kSendReceiveTimeout.count() % 1000) * 1000;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void CloseConnection(tcp::socket& socket) {
    asio::error_code ec;
    socket.close(ec);
}

}  // namespace

SocketClient::SocketClient(asio::io_context& io, Corvane::NetworkEventSink sink,
                           Corvane::NetworkEventBatchSink batchSink)
    : m_io(io),
      m_sink(std::move(sink)),
      m_batchSink(std::move(batchSink)),
      m_resolver(SystemResolve),
      byteBuffer(MAX_READ) {}

SocketClient::~SocketClient() {
    m_alive.reset();
    DropClient();
}

void SocketClient::OnRegister() {
    memStream.emplace();
}

void SocketClient::OnRemove() {
    if (cancellationTokenSource && !cancellationTokenSource->cancelled) {
        cancellationTokenSource->cancelled = true;
        cancellationTokenSource->signal.emit(asio::cancellation_type::terminal);
    }
    memStream.reset();
}

bool SocketClient::connected() const {
    return client && client->isConnected;
}

void SocketClient::SendConnect() {
    ConnectServer(Corvane::AppConst::SocketAddress, Corvane::AppConst::SocketPort);
}

void SocketClient::DropClient() {
    if (!client) {
        return;
    }
    // Nothing can reach an abandoned connection any more, so it is closed rather than
    // left to read on behind the new one.
    client->isConnected = false;
    EndReadLoop();
    client->timer.cancel();
    client->sendTimer.cancel();
    client->resolver.cancel();
    CloseConnection(client->socket);
    client.reset();
}

void SocketClient::EndReadLoop() {
    if (!cancellationTokenSource) {
        return;
    }
    // The signal's slot keeps the cancellation handler of the loop's last read, and that
    // handler points into the connection's socket: it must not outlive the socket, and a
    // later Close has no loop to cancel.
    cancellationTokenSource->signal.slot().clear();
    cancellationTokenSource.reset();
}

std::vector<asio::ip::address> SocketClient::ResolveWithin(const std::string& host) {
    struct Lookup {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::vector<asio::ip::address> addresses;
        std::exception_ptr error;
    };
    auto lookup = std::make_shared<Lookup>();
    // The worker owns what it touches, so it may finish after the wait gave up on it.
    std::thread([lookup, resolve = m_resolver, host] {
        std::vector<asio::ip::address> addresses;
        std::exception_ptr error;
        try {
            addresses = resolve(host);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(lookup->lock);
        lookup->addresses = std::move(addresses);
        lookup->error = error;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->lock);
    if (!lookup->done.wait_for(lock, kResolveWait, [&] { return lookup->finished; })) {
        return {};
    }
    if (lookup->error) {
        std::rethrow_exception(lookup->error);
    }
    return lookup->addresses;
}

void SocketClient::ConnectServer(const std::string& host, int port) {
    if (_is_conncting) {
        return;
    }
    // A Close whose read loop has not reported yet is reported now, so the new attempt
    // is never taken for the connection being closed.
    if (connected() && cancellationTokenSource && cancellationTokenSource->cancelled) {
        OnDisconnected(DisType::Exception, "user disconnected!");
    }
    _is_ipv6 = false;
    DropClient();

    std::string target = host;
    std::shared_ptr<Connection> conn;
    if (engine::Platform::Kind() == engine::PlatformKind::IPhone && OsSupportsIPv6() &&
        !_ipv6_failed) {
        for (const asio::ip::address& address : ResolveWithin(host)) {
            if (address.is_v6() && address.to_string() != "::1") {
                conn = std::make_shared<Connection>(m_io);
                conn->socket.open(tcp::v6());
                target = address.to_string();
                _is_ipv6 = true;
                break;
            }
        }
    }
    try {
        if (!conn) {
            conn = std::make_shared<Connection>(m_io);
            conn->socket.open(tcp::v4());
        }
        ApplySocketOptions(conn->socket);
        client = conn;
        _is_conncting = true;
        engine::log::Warning("sending connecting ..." + target + ":" + std::to_string(port));
        if (port < 0 || port > 65535) {
            throw std::out_of_range("port " + std::to_string(port) + " is out of range");
        }
        AsyncConnect(conn, target, port, host);
    } catch (const std::exception& e) {
        OnDisconnected(DisType::Exception, std::string("tcp connect failed!..") + e.what());
    }
}

void SocketClient::AsyncConnect(const std::shared_ptr<Connection>& conn, const std::string& host,
                                int port, const std::string& configuredHost) {
    std::weak_ptr<int> alive = m_alive;
    conn->timer.expires_after(kConnectLimit);
    conn->timer.async_wait([conn](const asio::error_code& ec) {
        if (ec) {
            return;  // the connect finished first
        }
        conn->timedOut = true;
        conn->resolver.cancel();
        CloseConnection(conn->socket);
    });

    auto onConnect = [this, alive, conn, configuredHost, port](const asio::error_code& ec) {
        if (!alive.expired()) {
            OnConnectDone(conn, ec, configuredHost, port);
        }
    };
    asio::error_code parseError;
    const asio::ip::address address = asio::ip::make_address(host, parseError);
    if (!parseError) {
        conn->socket.async_connect(tcp::endpoint(address, static_cast<uint16_t>(port)), onConnect);
        return;
    }
    // A host name: look it up (IPv4 only, as the client is) on Asio's resolver thread.
    conn->resolver.async_resolve(
        tcp::v4(), host, std::to_string(port),
        [conn, onConnect](const asio::error_code& ec, const tcp::resolver::results_type& results) {
            if (ec || conn->timedOut) {
                onConnect(ec ? ec : asio::error::timed_out);
                return;
            }
            asio::async_connect(conn->socket, results,
                                [onConnect](const asio::error_code& connectError,
                                            const tcp::endpoint&) { onConnect(connectError); });
        });
}

void SocketClient::OnConnectDone(const std::shared_ptr<Connection>& conn,
                                 const asio::error_code& ec, const std::string& configuredHost,
                                 int port) {
    if (conn != client) {
        return;  // an attempt that was replaced or closed meanwhile
    }
    conn->timer.cancel();
    _is_conncting = false;
    if (!ec && !conn->timedOut && conn->socket.is_open()) {
        conn->isConnected = true;
        ApplySocketOptions(conn->socket);
        // Bytes of an unfinished frame from an earlier connection are not this one's.
        if (memStream) {
            memStream->Clear();
        }
        m_sink(Corvane::Protocal::Connect, std::nullopt);
        SequenceID = 1;
        AsyncRead();
        return;
    }
    if (_is_ipv6) {
        // The IPv4 retry goes to the configured host, not to the IPv6 address text.
        _ipv6_failed = true;
        ConnectServer(configuredHost, port);
        return;
    }
    OnDisconnected(DisType::Disconnect, "tcp connect failed! server is offline!");
}

void SocketClient::AsyncRead() {
    cancellationTokenSource = std::make_shared<ReadLoop>();
    ReadNext(client, cancellationTokenSource);
}

void SocketClient::ReadNext(const std::shared_ptr<Connection>& conn,
                            const std::shared_ptr<ReadLoop>& loop) {
    std::weak_ptr<int> alive = m_alive;
    conn->socket.async_read_some(
        asio::buffer(byteBuffer),
        asio::bind_cancellation_slot(
            loop->signal.slot(), [this, alive, conn, loop](const asio::error_code& ec, size_t n) {
                if (alive.expired() || conn != client) {
                    return;
                }
                if (loop->cancelled) {
                    OnDisconnected(DisType::Exception, "user disconnected!");
                    return;
                }
                if (!ec && n > 0) {
                    // The buffer is reused as it is: bytes past `n` are never looked at.
                    OnReceive(byteBuffer.data(), n);
                    if (conn == client) {
                        ReadNext(conn, loop);
                    }
                    return;
                }
                if (!ec || ec == asio::error::eof) {
                    OnDisconnected(DisType::Disconnect, "BytesRead < 1");
                    return;
                }
                OnDisconnected(DisType::Exception, ec.message());
            }));
}

void SocketClient::OnReceive(const uint8_t* bytes, size_t length) {
    if (!memStream) {
        return;  // removed: nothing reassembles any more
    }
    Reassemble(bytes, length);
    // The messages of one read are handed on together.
    FlushReceived();
}

void SocketClient::Reassemble(const uint8_t* bytes, size_t length) {
    if (memStream->Length() != 0) {
        // An unfinished frame is held back. When its length field is in, only the bytes
        // that complete it join it; the frames behind it are cut straight out of the
        // received bytes, so a read is not copied whole into the stream first.
        const size_t held = memStream->Length();
        size_t take = length;
        if (held >= headLen) {
            const uint8_t* head = memStream->Data();
            const uint32_t bodyLength = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                                        (uint32_t{head[2]} << 8) | uint32_t{head[3]};
            const size_t frame = headLen + size_t{bodyLength};
            if (bodyLength <= s_maxFrameBytes && frame > held) {
                take = std::min(length, frame - held);
            }
        }
        memStream->Write(bytes, take);
        const std::optional<size_t> used = CutFrames(memStream->Data(), memStream->Length());
        if (!used) {
            return;  // the connection was ended
        }
        memStream->SetPosition(*used);
        memStream->KeepTail();
        // A frame completed this way has a body (the held bytes were more than its length
        // field), so it was cut and nothing is held any more.
        if (take == length || memStream->Length() != 0) {
            if (take != length) {
                memStream->Write(bytes + take, length - take);
                if (const std::optional<size_t> rest =
                        CutFrames(memStream->Data(), memStream->Length())) {
                    memStream->SetPosition(*rest);
                    memStream->KeepTail();
                }
            }
            return;
        }
        bytes += take;
        length -= take;
    }
    // Nothing held back: cut the frames straight out of the received bytes and keep only
    // their unfinished tail.
    if (const std::optional<size_t> used = CutFrames(bytes, length)) {
        memStream->Write(bytes + *used, length - *used);
    }
}

std::optional<size_t> SocketClient::CutFrames(const uint8_t* data, size_t length) {
    size_t pos = 0;
    // Only more than 4 bytes make a frame worth cutting: an empty frame at the very end
    // of the received data waits for the next read.
    while (length - pos > headLen) {
        const uint8_t* head = data + pos;
        const uint32_t bodyLength = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) |
                                    (uint32_t{head[2]} << 8) | uint32_t{head[3]};
        if (bodyLength > s_maxFrameBytes) {
            FlushReceived();  // the frames before it come first
            OnDisconnected(DisType::Exception, "frame of " + std::to_string(bodyLength) +
                                                   " bytes announced, above the ceiling of " +
                                                   std::to_string(s_maxFrameBytes) + " bytes");
            return std::nullopt;
        }
        if (length - pos - headLen < bodyLength) {
            break;
        }
        OnReceivedMessage(std::vector<uint8_t>(head + headLen, head + headLen + bodyLength));
        pos += headLen + bodyLength;
    }
    return pos;
}

void SocketClient::OnReceivedMessage(std::vector<uint8_t> body) {
    m_received.push_back({Corvane::Protocal::Message, std::move(body)});
}

void SocketClient::FlushReceived() {
    if (m_received.empty()) {
        return;
    }
    if (m_batchSink) {
        m_batchSink(m_received);
        m_received.clear();
        return;
    }
    std::vector<Corvane::NetworkEvent> events;
    events.swap(m_received);
    for (Corvane::NetworkEvent& event : events) {
        m_sink(event.code, std::move(event.data));
    }
}

uint32_t SocketClient::SendMessage(Corvane::ByteBuffer& buffer) {
    std::vector<uint8_t> body = buffer.ToBytes();
    if (body.size() > UINT32_MAX) {
        throw std::length_error("message body does not fit a 32-bit frame length");
    }
    std::vector<uint8_t> frame(headLen + body.size());
    const auto n = static_cast<uint32_t>(body.size());
    frame[0] = static_cast<uint8_t>(n >> 24);
    frame[1] = static_cast<uint8_t>(n >> 16);
    frame[2] = static_cast<uint8_t>(n >> 8);
    frame[3] = static_cast<uint8_t>(n);
    if (!body.empty()) {
        std::memcpy(frame.data() + headLen, body.data(), body.size());
    }
    ++SequenceID;
    if (connected()) {
        Write(client, std::move(frame));
        // The frame holds a copy of the content, so the buffer is done with.
        buffer.Close();
    } else {
        m_sink(Corvane::Protocal::MessageFailed, std::move(body));
    }
    return SequenceID;
}

void SocketClient::RawSendMessage(Corvane::ByteBuffer& buffer) {
    std::vector<uint8_t> content = buffer.ToBytes();
    if (!connected()) {
        if (client) {
            CloseConnection(client->socket);
        }
        m_sink(Corvane::Protocal::MessageFailed, std::move(content));
        return;
    }
    Write(client, std::move(content));
}

void SocketClient::Write(const std::shared_ptr<Connection>& conn, std::vector<uint8_t> bytes) {
    conn->outgoing.push_back(std::move(bytes));
    if (!conn->writing) {
        WriteNext(conn);
    }
}

void SocketClient::WriteNext(const std::shared_ptr<Connection>& conn) {
    conn->writing = true;
    conn->lastMoved = std::chrono::steady_clock::now();
    if (!conn->stallWatch) {
        conn->stallWatch = true;
        WatchStall(conn, conn->lastMoved + kSendReceiveTimeout);
    }
    WriteSome(conn);
}

void SocketClient::WriteSome(const std::shared_ptr<Connection>& conn) {
    const std::vector<uint8_t>& front = conn->outgoing.front();
    std::weak_ptr<int> alive = m_alive;
    conn->socket.async_write_some(
        asio::buffer(front.data() + conn->frontWritten, front.size() - conn->frontWritten),
        [this, alive, conn](const asio::error_code& ec, size_t n) {
            if (alive.expired() || conn != client || !conn->isConnected) {
                return;
            }
            if (ec) {
                OnDisconnected(DisType::Exception, "tcp send failed!.." + ec.message());
                return;
            }
            if (n > 0) {
                conn->lastMoved = std::chrono::steady_clock::now();
            }
            conn->frontWritten += n;
            if (conn->frontWritten == conn->outgoing.front().size()) {
                conn->outgoing.pop_front();
                conn->frontWritten = 0;
                if (conn->outgoing.empty()) {
                    conn->writing = false;
                    return;
                }
            }
            WriteSome(conn);
        });
}

void SocketClient::WatchStall(const std::shared_ptr<Connection>& conn,
                              std::chrono::steady_clock::time_point due) {
    // A peer that stops reading would otherwise hold the frame (and all behind it)
    // forever; one that reads slowly is waited for. So the send time-out counts from the
    // last byte that moved, and a big frame may take as long as it takes to drain.
    std::weak_ptr<int> alive = m_alive;
    conn->sendTimer.expires_at(due);
    conn->sendTimer.async_wait([this, alive, conn](const asio::error_code& ec) {
        if (ec || alive.expired() || conn != client || !conn->writing) {
            conn->stallWatch = false;
            return;
        }
        const auto due = conn->lastMoved + kSendReceiveTimeout;
        if (std::chrono::steady_clock::now() < due) {
            WatchStall(conn, due);
            return;
        }
        conn->stallWatch = false;
        OnDisconnected(DisType::Exception, "tcp send failed!..send timed out");
    });
}

void SocketClient::Close() {
    if (cancellationTokenSource && !cancellationTokenSource->cancelled) {
        cancellationTokenSource->cancelled = true;
        cancellationTokenSource->signal.emit(asio::cancellation_type::terminal);
    }
}

void SocketClient::OnDisconnected(DisType dis, const std::string& msg) {
    _is_conncting = false;
    DropClient();
    SequenceID = 1;
    if (memStream) {
        memStream->Clear();
    }
    m_sink(dis == DisType::Exception ? Corvane::Protocal::Exception : Corvane::Protocal::Disconnect,
           std::nullopt);
    engine::log::Warning("Connection was closed:>" + msg);
}
