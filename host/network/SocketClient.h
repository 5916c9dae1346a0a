#pragma once

// A standard header ahead of Asio: Asio picks its allocator from the library's
// configuration, and every file must see the same choice.
#include <cstddef>

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/network/ByteBuffer.h"
#include "host/network/NetworkEventQueue.h"

// The single TCP connection to the game server. Frames are a 4-byte big-endian body
// length followed by the body, in both directions. Every result (connected, lost,
// message, message not sent) goes to the event sink; the client never calls scripts.
//
// All of the client's logic runs on the thread that polls `io` (the engine's main
// thread, once per frame): the connect, each read and each write continue there as
// queued completions. The only other thread is the emulated iOS name lookup, which the
// caller waits for at most 2000 ms. `io` must outlive the client.
class SocketClient {
  public:
    using MyWriter = Corvane::MyWriter;
    using MyReader = Corvane::MyReader;
    // Resolves a host name to its addresses; throws when the name cannot be resolved.
    using Resolver = std::function<std::vector<asio::ip::address>(const std::string& host)>;

    enum class DisType { Exception = 0, Disconnect = 1 };

    static constexpr size_t MAX_READ = 20480;
    static constexpr size_t headLen = 4;
    static constexpr std::chrono::milliseconds kConnectLimit{5000};
    static constexpr std::chrono::milliseconds kSendReceiveTimeout{2000};
    static constexpr std::chrono::milliseconds kResolveWait{2000};
    static constexpr uint32_t kDefaultMaxFrameBytes = 64u << 20;

    // The longest frame body a peer may announce (a deployment setting, --max-frame-bytes):
    // an announced length above it ends the connection with 102 before any of the body is
    // kept, so a hostile or broken peer cannot make the client buffer without bound.
    static void SetMaxFrameBytes(uint32_t bytes) { s_maxFrameBytes = bytes; }
    static uint32_t MaxFrameBytes() { return s_maxFrameBytes; }

    // Events go to `sink` one by one; the messages of one read go to `batchSink` together
    // when one is given.
    SocketClient(asio::io_context& io, Corvane::NetworkEventSink sink,
                 Corvane::NetworkEventBatchSink batchSink = nullptr);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    void OnRegister();
    void OnRemove();

    bool connected() const;

    // Connects to AppConst.SocketAddress:AppConst.SocketPort.
    void SendConnect();
    // Starts a connection attempt and returns at once; does nothing while one is under
    // way. On emulated iOS a name lookup error reaches the caller as an exception.
    void ConnectServer(const std::string& host, int port);
    // Sends the buffer's content as one frame, or queues event 105 with it when not
    // connected. Returns the send counter after its increment for this send.
    uint32_t SendMessage(Corvane::ByteBuffer& buffer);
    // Writes the buffer's content as it is, with no length field.
    void RawSendMessage(Corvane::ByteBuffer& buffer);
    // Cancels the running read loop, which then reports the connection as closed (102).
    void Close();

    // The iOS name lookup; the system resolver unless replaced (tests give fixed answers).
    void SetResolver(Resolver resolver) { m_resolver = std::move(resolver); }

  private:
    struct Connection;
    struct ReadLoop;

    void AsyncConnect(const std::shared_ptr<Connection>& conn, const std::string& host, int port,
                      const std::string& configuredHost);
    void OnConnectDone(const std::shared_ptr<Connection>& conn, const asio::error_code& ec,
                       const std::string& configuredHost, int port);
    void AsyncRead();
    void ReadNext(const std::shared_ptr<Connection>& conn, const std::shared_ptr<ReadLoop>& loop);
    void Write(const std::shared_ptr<Connection>& conn, std::vector<uint8_t> bytes);
    void WriteNext(const std::shared_ptr<Connection>& conn);
    void WriteSome(const std::shared_ptr<Connection>& conn);
    void WatchStall(const std::shared_ptr<Connection>& conn,
                    std::chrono::steady_clock::time_point due);
    void OnReceive(const uint8_t* bytes, size_t length);
    void Reassemble(const uint8_t* bytes, size_t length);
    // Delivers every complete frame at the front of `data`; returns the bytes used, or
    // nothing when a frame announced more than the ceiling and the connection was ended.
    std::optional<size_t> CutFrames(const uint8_t* data, size_t length);
    void OnReceivedMessage(std::vector<uint8_t> body);
    // Hands on the messages cut from the current read.
    void FlushReceived();
    void OnDisconnected(DisType dis, const std::string& msg);
    void DropClient();
    void EndReadLoop();
    std::vector<asio::ip::address> ResolveWithin(const std::string& host);

    asio::io_context& m_io;
    Corvane::NetworkEventSink m_sink;
    Corvane::NetworkEventBatchSink m_batchSink;
    std::vector<Corvane::NetworkEvent> m_received;  // messages of the current read
    Resolver m_resolver;
    // Completions that outlive the client see this expire and do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    std::shared_ptr<Connection> client;  // its socket is also the stream frames go out on
    // Received bytes not yet cut into frames (at most one unfinished frame).
    std::optional<Corvane::MemoryStream> memStream;
    std::shared_ptr<ReadLoop> cancellationTokenSource;
    std::vector<uint8_t> byteBuffer;
    uint32_t SequenceID = 1;
    bool _is_conncting = false;
    bool _is_ipv6 = false;
    bool _ipv6_failed = false;

    static inline uint32_t s_maxFrameBytes = kDefaultMaxFrameBytes;
};
