// A loopback game server for tests and the demo. It speaks the client's framing (a
// 4-byte big-endian body length, then the body) and echoes every frame. Misbehaviour
// is chosen for every connection by --mode, or for one reply by a control frame whose
// body starts with "!":
//
//   !split N MS TEXT   reply TEXT as one frame written in N pieces, MS ms apart
//   !many K TEXT       K frames of TEXT in one write
//   !seq K TEXT        K frames TEXT1 .. TEXTK in one write
//   !zero              one frame of length 0, alone
//   !zero-then TEXT    a frame of length 0 and a TEXT frame in one write
//   !flood K SIZE      K frames of SIZE bytes each, as fast as the client takes them
//   !garbage N         N junk bytes, unframed
//   !partial-close     a frame head promising 100 bytes, 10 of them, then close
//   !close             close the connection
//   !stop-reading      never read from this connection again
//
// With --greet TEXT every connection is sent a TEXT frame as soon as it is accepted.
//
// With --udp it also echoes UDP datagrams to their sender; a datagram "!other TEXT"
// is answered with TEXT from a second socket (another port), then "after:TEXT" from
// the echo socket. The chosen ports are printed as "tcp PORT" and "udp PORT", then
// "ready". Only 127.0.0.1 is ever bound.
#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using asio::ip::tcp;
using asio::ip::udp;
using Bytes = std::vector<uint8_t>;

// Filled once by the command line parser in main, then read by reference in Accept and in every
// Session. The defaults give a plain echo: one copy of each frame, written in one piece.
struct Options {
    uint16_t port = 0;
    bool udp = false;
    uint16_t udpPort = 0;
    // Validated in main against the four known modes. Start has no branch for "echo"; it is what
    // remains when no other mode matches.
    std::string mode = "echo";
    int split = 1;
    int splitDelayMs = 20;
    int repeat = 1;
    std::string greet;
    bool watchStdin = false;
};

// Appends to `out` rather than replacing it, so callers can pack several frames into one write. A
// body "hi" becomes 00 00 00 02 68 69; a 258-byte body starts with 00 00 01 02.
void AppendFrame(Bytes& out, const std::string& body) {
    const auto n = static_cast<uint32_t>(body.size());
    out.push_back(static_cast<uint8_t>(n >> 24));
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), body.begin(), body.end());
}

// The seed is fixed, so every call yields the same sequence and a test sees identical junk on each
// run. The shift-and-xor state must start nonzero, because zero would stay zero for ever.
Bytes Junk(size_t n) {
    Bytes out(n);
    uint32_t x = 0x9E3779B9u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

// One accepted connection. No owner keeps a list of live sessions: each pending read, write or
// timer handler holds a shared_ptr, and the session dies when the last of them is gone. Stall is
// the exception, since it leaves no read pending to hold the session.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, const Options& options)
        : m_socket(std::move(socket)), m_options(options) {}

    // Stalled connections go before the io_context they belong to.
    static void ReleaseStalled() { Stalled().clear(); }

    // Separate from the constructor because shared_from_this needs a shared_ptr that already owns
    // the object. The greeting belongs to the echo branch, so the other modes do not send it.
    void Start() {
        asio::error_code ec;
        // Without this, Nagle's algorithm could hold back small writes and merge the pieces that
        // SendSplit means to keep apart.
        m_socket.set_option(tcp::no_delay(true), ec);
        if (m_options.mode == "close") {
            Close();
        } else if (m_options.mode == "garbage") {
            // Send queues the junk before CloseAfterWrites looks at the queue, so the close waits
            // for the write to finish.
            Send(Junk(64));
            CloseAfterWrites();
        } else if (m_options.mode == "stop-reading") {
            Stall();
        } else {
            if (!m_options.greet.empty()) {
                Bytes hello;
                AppendFrame(hello, m_options.greet);
                Send(std::move(hello));
            }
            Read();
        }
    }

  private:
    // Only one read is pending at a time, so m_buffer can be reused: its bytes are copied to m_in
    // before the next read starts. When CutFrames returns false no further read is started, which
    // ends the loop.
    void Read() {
        auto self = shared_from_this();
        m_socket.async_read_some(
            asio::buffer(m_buffer), [self](const asio::error_code& ec, size_t n) {
                if (ec) {
                    self->Close();
                    return;
                }
                self->m_in.insert(self->m_in.end(), self->m_buffer, self->m_buffer + n);
                if (self->CutFrames()) {
                    self->Read();
                }
            });
    }

    // Handles every complete frame; false when the connection should not read on.
    bool CutFrames() {
        size_t pos = 0;
        bool readOn = true;
        // TCP gives no frame boundaries, so a read may hold several frames or part of one. With 00
        // 00 00 02 'h' 'i' 00 00 in m_in, the first pass takes "hi" and moves pos to 6; the two
        // bytes left are too few for a head and wait for the next read.
        while (readOn && m_in.size() - pos >= 4) {
            const uint32_t n = (uint32_t{m_in[pos]} << 24) | (uint32_t{m_in[pos + 1]} << 16) |
                               (uint32_t{m_in[pos + 2]} << 8) | uint32_t{m_in[pos + 3]};
            // The loop condition guarantees at least 4 bytes past pos, so this subtraction cannot
            // wrap. pos still points at the head, so an incomplete frame is parsed again from its
            // start later.
            if (m_in.size() - pos - 4 < n) {
                break;
            }
            std::string body(m_in.begin() + pos + 4, m_in.begin() + pos + 4 + n);
            pos += 4 + n;
            readOn = OnFrame(body);
        }
        // Erased once after the loop, so the remaining bytes are shifted once per read and not
        // once per frame.
        m_in.erase(m_in.begin(), m_in.begin() + pos);
        return readOn;
    }

    // Runs one frame and returns whether the connection should read on. Control replies go
    // straight to Send or SendSplit, so --repeat and --split affect only frames that pass through
    // Reply. An empty body is echoed as an empty frame.
    bool OnFrame(const std::string& body) {
        if (body.empty() || body[0] != '!') {
            Reply(body);
            return true;
        }
        std::istringstream in(body.substr(1));
        std::string command;
        in >> command;
        std::string rest;
        // Skips the blanks after the command and keeps the rest whole, inner spaces included:
        // "!split 3 10 a b" gives command "split" and rest "3 10 a b", which the branch parses
        // again.
        std::getline(in >> std::ws, rest);
        if (command == "split") {
            std::istringstream args(rest);
            int pieces = 1, delay = 0;
            args >> pieces >> delay;
            std::string text;
            std::getline(args >> std::ws, text);
            Bytes frame;
            AppendFrame(frame, text);
            SendSplit(std::move(frame), pieces, delay);
        } else if (command == "many") {
            std::istringstream args(rest);
            int count = 0;
            args >> count;
            std::string text;
            std::getline(args >> std::ws, text);
            Bytes out;
            for (int i = 0; i < count; ++i) {
                AppendFrame(out, text);
            }
            Send(std::move(out));
        } else if (command == "seq") {
            std::istringstream args(rest);
            int count = 0;
            args >> count;
            std::string text;
            std::getline(args >> std::ws, text);
            Bytes out;
            for (int i = 1; i <= count; ++i) {
                // Numbering starts at 1, so "!seq 3 hi" sends hi1, hi2 and hi3, letting a client
                // check order as well as count.
                AppendFrame(out, text + std::to_string(i));
            }
            Send(std::move(out));
        } else if (command == "zero") {
            Send(Bytes(4, 0));
        } else if (command == "zero-then") {
            Bytes out(4, 0);
            AppendFrame(out, rest);
            Send(std::move(out));
        } else if (command == "flood") {
            std::istringstream args(rest);
            size_t count = 0, size = 0;
            args >> count >> size;
            const std::string payload(size, 'x');
            Bytes chunk;
            for (size_t i = 0; i < count; ++i) {
                AppendFrame(chunk, payload);
                // Frames are gathered into chunks of at least 1 MiB to avoid one write per frame.
                // With SIZE 1000 each frame takes 1004 bytes, so a chunk goes out after 1045
                // frames. The loop does not wait for the client: all chunks are queued in m_out
                // first, so memory use grows with K times SIZE.
                if (chunk.size() >= (1u << 20)) {
                    Send(std::move(chunk));
                    // A moved-from vector has an unspecified content; clearing it makes it a known
                    // empty one for the next frames.
                    chunk.clear();
                }
            }
            if (!chunk.empty()) {
                Send(std::move(chunk));
            }
        } else if (command == "garbage") {
            Send(Junk(static_cast<size_t>(std::stoul(rest.empty() ? "64" : rest))));
        } else if (command == "partial-close") {
            // The head announces 100 bytes but only 10 follow, so the client gets 14 bytes and
            // then the end of the stream in mid-frame.
            Bytes out = {0, 0, 0, 100};
            const Bytes part = Junk(10);
            out.insert(out.end(), part.begin(), part.end());
            Send(std::move(out));
            CloseAfterWrites();
            return false;
        } else if (command == "close") {
            Close();
            return false;
        } else if (command == "stop-reading") {
            Stall();
            return false;
        } else {
            Reply(body);  // unknown commands are echoed like any frame
        }
        return true;
    }

    // Holds the connection open without reading it ever again.
    void Stall() { Stalled().push_back(shared_from_this()); }
    static std::vector<std::shared_ptr<Session>>& Stalled() {
        static std::vector<std::shared_ptr<Session>> sessions;
        return sessions;
    }

    // Copies are joined before splitting, so a piece may cross a frame boundary: "hi" with
    // --repeat 2 and --split 3 makes 12 bytes, sent as three pieces of 4.
    void Reply(const std::string& body) {
        Bytes out;
        for (int i = 0; i < m_options.repeat; ++i) {
            AppendFrame(out, body);
        }
        if (m_options.split > 1) {
            SendSplit(std::move(out), m_options.split, m_options.splitDelayMs);
        } else {
            Send(std::move(out));
        }
    }

    // Writes `bytes` in `pieces` separate writes, `delayMs` apart, so that they arrive
    // in separate reads.
    void SendSplit(Bytes bytes, int pieces, int delayMs) {
        // Clamped to between 1 and the byte count, so the division below never sees zero and no
        // piece is empty.
        pieces = std::max(1, std::min<int>(pieces, static_cast<int>(bytes.size())));
        // Rounded up, so the last piece may be shorter: 10 bytes in 4 pieces gives 3, 3, 3 and 1.
        // Rounding can also give fewer pieces than asked: 5 bytes in 4 pieces goes out as 2, 2 and
        // 1.
        const size_t step = (bytes.size() + pieces - 1) / pieces;
        auto timer = std::make_shared<asio::steady_timer>(m_socket.get_executor());
        auto shared = std::make_shared<Bytes>(std::move(bytes));
        SendPiece(shared, 0, step, delayMs, timer);
    }

    // Sends one piece and schedules itself for the next offset. The handler holds the bytes, the
    // timer and the session, so all three last until the final piece. The delay runs from when a
    // piece is queued, not from when its write completes.
    void SendPiece(std::shared_ptr<Bytes> bytes, size_t offset, size_t step, int delayMs,
                   std::shared_ptr<asio::steady_timer> timer) {
        const size_t end = std::min(bytes->size(), offset + step);
        Send(Bytes(bytes->begin() + offset, bytes->begin() + end));
        if (end >= bytes->size()) {
            return;
        }
        timer->expires_after(std::chrono::milliseconds(delayMs));
        auto self = shared_from_this();
        timer->async_wait([self, bytes, end, step, delayMs, timer](const asio::error_code& ec) {
            if (!ec) {
                self->SendPiece(bytes, end, step, delayMs, timer);
            }
        });
    }

    // Starts a write only if the queue was empty; otherwise the handler in WriteNext picks the
    // buffer up. That keeps the order of calls and prevents two async_write operations from
    // overlapping on one socket. Data for a closed socket is dropped, for example pieces from a
    // split timer that fires after Close.
    void Send(Bytes bytes) {
        if (!m_socket.is_open()) {
            return;
        }
        m_out.push_back(std::move(bytes));
        if (m_out.size() == 1) {
            WriteNext();
        }
    }

    // Needs a non-empty queue and no write in progress. The front buffer stays in the deque while
    // it is being written, since asio does not copy it; appending to a deque leaves references to
    // its elements valid.
    void WriteNext() {
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(m_out.front()),
                          [self](const asio::error_code& ec, size_t) {
                              if (ec) {
                                  self->Close();
                                  return;
                              }
                              self->m_out.pop_front();
                              if (!self->m_out.empty()) {
                                  self->WriteNext();
                              } else if (self->m_closeAfterWrites) {
                                  self->Close();
                              }
                          });
    }

    void CloseAfterWrites() {
        m_closeAfterWrites = true;
        if (m_out.empty()) {
            Close();
        }
    }

    // Uses the error_code overloads because it can run on a socket that is already closed or
    // disconnected: closing cancels pending operations, and their handlers come back here with an
    // error.
    void Close() {
        asio::error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_out.clear();
    }

    tcp::socket m_socket;
    // A reference, so the Options object must outlive every session; main declares it before the
    // io_context.
    const Options& m_options;
    uint8_t m_buffer[65536];
    // Received bytes not yet cut into frames; between reads it holds at most the start of an
    // incomplete frame, unless reading has stopped.
    Bytes m_in;
    // The front element is the write in progress, so a non-empty queue also means that the socket
    // is busy writing.
    std::deque<Bytes> m_out;
    bool m_closeAfterWrites = false;
};

// Its handler captures a plain `this`, so the object must stay alive while the io_context runs.
// Receiving starts in the constructor.
class UdpEcho {
  public:
    UdpEcho(asio::io_context& io, uint16_t port)
        : m_socket(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), port)),
          m_other(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        Receive();
    }

    uint16_t Port() const { return m_socket.local_endpoint().port(); }

  private:
    void Receive() {
        // A single receive is pending at a time. The handler answers with blocking sends before it
        // calls Receive again, so m_sender and m_buffer are not overwritten while in use.
        m_socket.async_receive_from(
            asio::buffer(m_buffer), m_sender, [this](const asio::error_code& ec, size_t n) {
                // Cancellation ends the loop. Other errors only skip the reply, so one failed
                // receive does not stop the echo.
                if (ec == asio::error::operation_aborted) {
                    return;
                }
                if (!ec) {
                    const std::string datagram(m_buffer, m_buffer + n);
                    asio::error_code sendError;
                    // The prefix is 7 characters including the space. "!other hi" is answered with
                    // "hi" from m_other, then "after:hi" from m_socket, so a client can check that
                    // it ignores the first and still takes the second.
                    if (datagram.rfind("!other ", 0) == 0) {
                        const std::string text = datagram.substr(7);
                        m_other.send_to(asio::buffer(text), m_sender, 0, sendError);
                        m_socket.send_to(asio::buffer("after:" + text), m_sender, 0, sendError);
                    } else {
                        m_socket.send_to(asio::buffer(datagram), m_sender, 0, sendError);
                    }
                }
                Receive();
            });
    }

    udp::socket m_socket;
    udp::socket m_other;
    udp::endpoint m_sender;
    uint8_t m_buffer[65536];
};

// Each completed accept starts the next, so there is always one pending and io.run does not run
// out of work. A failed accept is skipped; only cancellation ends the chain. Both references must
// outlive the loop.
void Accept(tcp::acceptor& acceptor, const Options& options) {
    acceptor.async_accept([&acceptor, &options](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) {
            return;
        }
        if (!ec) {
            std::make_shared<Session>(std::move(socket), options)->Start();
        }
        Accept(acceptor, options);
    });
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Loopback game server: echoes length-prefixed frames, misbehaves on request"};
    app.add_option("--port", options.port, "TCP port on 127.0.0.1 (0: any free port)");
    app.add_flag("--udp", options.udp, "also echo UDP datagrams");
    app.add_option("--udp-port", options.udpPort, "UDP port on 127.0.0.1 (0: any free port)");
    app.add_option("--mode", options.mode, "what every connection does")
        ->check(CLI::IsMember({"echo", "close", "garbage", "stop-reading"}));
    app.add_option("--split", options.split, "write each reply in this many pieces")
        ->check(CLI::PositiveNumber);
    app.add_option("--split-delay-ms", options.splitDelayMs, "pause between pieces")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--repeat", options.repeat, "send each echoed frame this many times at once")
        ->check(CLI::PositiveNumber);
    app.add_option("--greet", options.greet, "send this frame to every connection at once");
    app.add_flag("--watch-stdin", options.watchStdin, "exit when standard input closes");
    // On bad arguments or --help this macro prints the message and returns from main with the
    // parser's exit code.
    CLI11_PARSE(app, argc, argv);

    try {
        // Declared before the acceptor, the UDP sockets and the signal set, so it is destroyed
        // after them, as asio objects require.
        asio::io_context io;
        tcp::acceptor acceptor(io,
                               tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.port));
        std::unique_ptr<UdpEcho> udpEcho;
        if (options.udp) {
            udpEcho = std::make_unique<UdpEcho>(io, options.udpPort);
        }
        Accept(acceptor, options);

        // Read back from the bound socket, because with port 0 the system picks the number. The
        // acceptor is already listening here, so a client may connect as soon as it sees "ready".
        std::cout << "tcp " << acceptor.local_endpoint().port() << "\n";
        if (udpEcho) {
            std::cout << "udp " << udpEcho->Port() << "\n";
        }
        // endl flushes, which matters when a parent process reads these lines through a pipe.
        std::cout << "ready" << std::endl;

        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&io](const asio::error_code&, int) { io.stop(); });
        if (options.watchStdin) {
            // Reading standard input blocks, so it gets its own thread. Input is discarded; only
            // its end counts, so the server exits when a parent holding the other end of the pipe
            // goes away.
            std::thread([&io] {
                char c;
                while (std::cin.get(c)) {
                }
                asio::post(io, [&io] { io.stop(); });
            }).detach();
        }
        io.run();
        // Must run while `io` still exists: the stalled sessions sit in a static list that would
        // otherwise outlive the io_context their sockets belong to.
        Session::ReleaseStalled();
    } catch (const std::exception& e) {
        std::cerr << "game-test-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
