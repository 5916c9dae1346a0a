/*
 * Runs a shell command as a child process and turns method calls into JSON lines over a socket
 * pair. Start spawns the child and registers a frame service that drains its output each frame;
 * Call writes one request and then reads lines until the one with its id arrives, the deadline
 * passes or the child is gone. Both paths share a Channel, which splits the received bytes into
 * lines and sorts them into messages, replies and malformed lines. The service holds the Channel
 * weakly, so the activity can be destroyed while the service stays registered.
 */
#include "engine/platform/ProcessActivity.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/log/Log.h"

// Handed to posix_spawn so that the child inherits the host's environment.
extern char** environ;

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
// A line longer than this is not an answer the host will wait for.
constexpr std::size_t kMaxLine = 1u << 20;

// Bounds what a bad line can add to the log: 200 bytes become the first 120 followed by "...".
std::string Shorten(std::string_view line) {
    constexpr std::size_t kShown = 120;
    return line.size() <= kShown ? std::string(line) : std::string(line.substr(0, kShown)) + "...";
}

// Decodes a waitpid status: a process that returned 3 gives "exit status 3", one ended by SIGKILL
// gives "signal 9".
std::string Status(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

nlohmann::json ArgsJson(const ActivityArgs& args) {
    nlohmann::json out = nlohmann::json::array();
    for (const ActivityArg& a : args) {
        // The visitor pushes the held alternative itself, so numbers, texts and booleans keep
        // their own JSON types.
        std::visit([&](const auto& v) { out.push_back(v); }, a);
    }
    return out;
}

// These words are part of the protocol the child reads, so they cannot be changed on the host's
// side alone.
const char* ReturnsWord(ActivityReturn returns) {
    switch (returns) {
        case ActivityReturn::Int:
            return "int";
        case ActivityReturn::String:
            return "string";
        case ActivityReturn::Nothing:
            break;
    }
    return "nothing";
}

}  // namespace

// The host's end of the connection: the socket, what has been read of the current line,
// and whether the process is gone. Shared with the frame service that reads messages.
struct ProcessActivity::Channel {
    // Owned by the Channel and closed in its destructor.
    int fd = -1;
    // Set to -1 once the child has been reaped, because the system may then give the same id to
    // another process.
    pid_t pid = -1;
    // Received bytes not yet handed out by NextLine; it can hold several complete lines and the
    // start of another.
    std::string buffer;
    bool skipping = false;  // inside an over-long line, dropped up to its end
    bool gone = false;
    std::string goneWhy;

    // One line the process wrote, decoded.
    struct Line {
        // NextLine checks the field types before it sets Message or Reply, so the code that
        // handles those kinds can read the fields without testing them again.
        enum class Kind { Message, Reply, Malformed } kind;
        std::int64_t id = 0;
        nlohmann::json body;
        std::string problem;
        std::string text;
    };

    ~Channel() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // The first reason is kept and later calls return at once. The wait below is at most 40 rounds
    // of 5 ms, about 200 ms, and it blocks the caller.
    void MarkGone(const std::string& why) {
        if (gone) {
            return;
        }
        gone = true;
        int status = 0;
        goneWhy = why;
        // A process that closed its output is normally ending: its status is worth a
        // short, bounded wait, as it says why.
        for (int i = 0; i < 40 && pid > 0; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                goneWhy += " (" + Status(status) + ")";
                // The successful waitpid reaped the child, so the destructor must neither wait for
                // this id nor signal it.
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        log::Error("Native activity process: " + goneWhy);
    }

    // Reads what is there without waiting; false when nothing more will come.
    bool ReadAvailable() {
        char chunk[65536];
        while (!gone) {
            // Reads until the socket is empty. Zero bytes means the other end was closed, while
            // EAGAIN just means there is nothing more for now.
            ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                Append(std::string_view(chunk, static_cast<std::size_t>(n)));
                continue;
            }
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                // Lines already in the buffer stay there, so an answer written just before the
                // process ended can still be taken with NextLine.
                MarkGone("the process closed its output");
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                MarkGone(std::string("reading from it failed: ") + std::strerror(errno));
            }
            break;
        }
        return !gone;
    }

    // Adds received bytes and stops an endless line from filling memory. Once more than kMaxLine
    // bytes are held without a line end, they are replaced by a short marker line, and what
    // follows is dropped up to the next line end.
    void Append(std::string_view data) {
        if (skipping) {
            std::size_t nl = data.find('\n');
            if (nl == std::string_view::npos) {
                return;
            }
            skipping = false;
            // Bytes after the line end belong to the next line and are kept.
            data.remove_prefix(nl + 1);
        }
        buffer.append(data);
        // The buffer is replaced only while it has no line end, so complete lines that wait in it
        // are not lost.
        if (buffer.size() > kMaxLine && buffer.find('\n') == std::string::npos) {
            // Kept as a marker line so a waiting call learns of it.
            buffer = "\x01over-long line\n";
            skipping = true;
        }
    }

    // The next complete line, decoded; nothing when no line is complete.
    std::optional<Line> NextLine() {
        std::size_t nl = buffer.find('\n');
        if (nl == std::string::npos) {
            return std::nullopt;
        }
        std::string text = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        // Accepts lines ended by "\r\n" as well as "\n".
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        // The line starts out as malformed, so each early return below only has to name the
        // problem.
        Line line{Line::Kind::Malformed, 0, {}, {}, text};
        if (text == "\x01over-long line") {
            line.problem = "a line longer than " + std::to_string(kMaxLine) + " bytes";
            line.text.clear();
            return line;
        }
        // With exceptions switched off, bad text gives a discarded value instead of a throw. An
        // empty line fails here too and counts as malformed.
        nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            line.problem = "not a JSON object";
            return line;
        }
        // Tested before "id", so an object that has both is taken as a message.
        if (auto m = j.find("message"); m != j.end()) {
            auto a = j.find("arg");
            if (!m->is_string() || (a != j.end() && !a->is_null() && !a->is_string())) {
                line.problem = "a message needs a text \"message\" and a text or null \"arg\"";
                return line;
            }
            line.kind = Line::Kind::Message;
            line.body = std::move(j);
            return line;
        }
        if (auto id = j.find("id"); id != j.end() && id->is_number_integer()) {
            auto e = j.find("error");
            // Checked here so that Call can read the error as a string without a type exception.
            if (e != j.end() && !e->is_string()) {
                line.problem = "\"error\" must be a text";
                return line;
            }
            line.kind = Line::Kind::Reply;
            line.id = id->get<std::int64_t>();
            line.body = std::move(j);
            return line;
        }
        line.problem = "neither a message nor an answer with an integer \"id\"";
        return line;
    }

    static void Deliver(const Line& line) {
        const nlohmann::json& j = line.body;
        std::optional<std::string> arg;
        if (auto a = j.find("arg"); a != j.end() && a->is_string()) {
            arg = a->get<std::string>();
        }
        // Indexing a const object needs the key to exist, which NextLine has checked for lines of
        // kind Message.
        SendMessage(j["message"].get<std::string>(), std::move(arg));
    }

    static void ReportMalformed(const Line& line) {
        log::Error("Native activity process wrote a malformed line (" + line.problem +
                   "): " + Shorten(line.text));
    }

    // Between calls: messages are delivered, stray answers and bad lines logged.
    void Drain() {
        // The result is not needed: even if the process has just ended, the lines it left behind
        // are still handled below.
        ReadAvailable();
        while (std::optional<Line> line = NextLine()) {
            switch (line->kind) {
                case Line::Kind::Message:
                    Deliver(*line);
                    break;
                case Line::Kind::Reply:
                    log::Warning("Native activity process: dropped a late answer to call " +
                                 std::to_string(line->id));
                    break;
                case Line::Kind::Malformed:
                    ReportMalformed(*line);
                    break;
            }
        }
    }

    // Sends all of `data` before `deadline`.
    void Write(const std::string& data, Clock::time_point deadline, const std::string& what) {
        // A send may take only part of the data, so the loop goes on from the count already sent.
        std::size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n =
                ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE
            // that would end the host, and MSG_DONTWAIT leaves the waiting to the poll below,
            // which respects the deadline.
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    throw ActivityError("native activity process did not take the call " + what +
                                        " in time");
                }
                // Waits for room in the socket, at most for the time left; after a wake-up or a
                // time-out the loop tries again and recomputes the remainder.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, static_cast<int>(left.count()));
                continue;
            }
            MarkGone(std::string("writing to it failed: ") + std::strerror(errno));
            throw ActivityError("native activity process is gone: " + goneWhy);
        }
    }
};

std::shared_ptr<ProcessActivity> ProcessActivity::Start(const std::string& command,
                                                        std::chrono::milliseconds timeout,
                                                        std::string& why) {
    int fds[2];
    // One socket end serves as both input and output of the child. Close-on-exec keeps the
    // original descriptors of the pair out of it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        why = std::string("socketpair: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps exactly these two.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"),
                            const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = -1;
    // Reports only a failure to start the shell. A command that does not exist still gives a
    // running shell, which then exits with status 127 and is noticed as a process that has gone.
    int rc = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
    // The host's copy of the child's end is closed right after this; while it stayed open, recv
    // would never report the end of the child's output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // posix_spawn returns its error number, so the text is made from rc and not from errno.
        why = "cannot start /bin/sh: " + std::string(std::strerror(rc));
        return nullptr;
    }
    auto channel = std::make_shared<Channel>();
    channel->fd = fds[0];
    channel->pid = pid;
    // A strong reference in the service would keep the Channel and its socket open after the
    // activity is gone.
    std::weak_ptr<Channel> weak = channel;
    Application::Instance().AddFrameService(
        [weak] {
            if (std::shared_ptr<Channel> c = weak.lock()) {
                c->Drain();
            }
        },
        FramePhase::Input);
    // The constructor is private, which rules out make_shared here.
    return std::shared_ptr<ProcessActivity>(new ProcessActivity(pid, std::move(channel), timeout));
}

ProcessActivity::ProcessActivity(pid_t pid, std::shared_ptr<Channel> channel,
                                 std::chrono::milliseconds timeout)
    : pid_(pid), channel_(std::move(channel)), timeout_(timeout), started_(Clock::now()) {}

ProcessActivity::~ProcessActivity() {
    // End of input is the process's cue to leave; it gets half a second, then a SIGTERM,
    // then a SIGKILL. Only this child is signalled, by its id.
    ::shutdown(channel_->fd, SHUT_WR);
    // Taken from the Channel and not from pid_, since the Channel's copy is -1 when the child has
    // already been reaped.
    const pid_t pid = channel_->pid;
    // Stops further reads and makes running() false before the waits begin.
    channel_->gone = true;
    if (pid <= 0) {
        return;
    }
    // Polls every 5 ms and checks at least once. Success also reaps the child, so the destructor
    // returns without signalling an id that may have been reused.
    auto waitFor = [pid](std::chrono::milliseconds limit) {
        const Clock::time_point end = Clock::now() + limit;
        int status = 0;
        do {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < end);
        return false;
    };
    if (waitFor(std::chrono::milliseconds(500))) {
        return;
    }
    ::kill(pid, SIGTERM);
    if (waitFor(std::chrono::milliseconds(500))) {
        return;
    }
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this wait has no limit; it collects the child so that no
    // zombie remains.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Tells what the last read or write found and does not probe the process, so one that has just
// ended counts as running until its end is noticed.
bool ProcessActivity::running() const {
    return !channel_->gone;
}

ActivityResult ProcessActivity::Call(const std::string& method, const ActivityArgs& args,
                                     ActivityReturn returns) {
    Channel& c = *channel_;
    const std::string what = Describe(method, args);
    // Messages written before this call keep their place ahead of what the call brings.
    c.Drain();
    // Tested after Drain, because that is where the end of the process may first be seen.
    if (c.gone) {
        throw ActivityError("native activity process is gone (" + c.goneWhy + "); cannot call " +
                            what);
    }
    // Ids are not reused, which lets a late answer be told apart: if call 7 timed out, its answer
    // arriving during call 8 does not match and is dropped.
    const std::int64_t id = nextId_++;
    nlohmann::json request = {{"id", id},
                              {"method", method},
                              {"args", ArgsJson(args)},
                              {"returns", ReturnsWord(returns)}};
    const Clock::time_point callStart = Clock::now();
    Clock::time_point deadline = callStart + timeout_;
    // With a time-out of 1000 ms, a first call made 300 ms after the start may wait until 5000 ms
    // instead of 1300 ms. After any reply the plain time-out applies.
    if (!answered_) {
        deadline = std::max(deadline, started_ + kStartGrace);
    }
    // Invalid UTF-8 in an argument is replaced instead of making dump throw. Line breaks inside
    // texts are escaped, so the added one is the only one in the request. Writing and waiting for
    // the answer share one deadline.
    c.Write(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", deadline,
            what);

    // Each round uses up the buffered lines first, then checks for the end of the process and the
    // deadline, and only then waits. This order lets an answer count even when the process ended
    // right after writing it.
    while (true) {
        while (std::optional<Channel::Line> line = c.NextLine()) {
            if (line->kind == Channel::Line::Kind::Message) {
                Channel::Deliver(*line);
                continue;
            }
            if (line->kind == Channel::Line::Kind::Malformed) {
                Channel::ReportMalformed(*line);
                // The bad line may have been the answer, so the call fails now instead of waiting
                // for the time-out.
                throw ActivityError("native activity process answered " + what +
                                    " with a malformed line (" + line->problem + ")");
            }
            // Set before the id is compared, so a late answer to an earlier call also ends the
            // start-up grace.
            answered_ = true;
            if (line->id != id) {
                log::Warning("Native activity process: dropped a late answer to call " +
                             std::to_string(line->id));
                continue;
            }
            const nlohmann::json& body = line->body;
            // An error takes precedence over a result in the same answer.
            if (auto e = body.find("error"); e != body.end()) {
                throw ActivityError("native activity method " + method +
                                    " failed: " + e->get<std::string>());
            }
            auto r = body.find("result");
            const bool none = r == body.end() || r->is_null();
            switch (returns) {
                case ActivityReturn::Nothing:
                    return std::monostate{};
                case ActivityReturn::Int:
                    // Values outside 32 bits, such as 2147483648, are refused instead of being cut
                    // down, and so is a fraction such as 3.0.
                    if (!none && r->is_number_integer() &&
                        r->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                        r->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()) {
                        return static_cast<std::int32_t>(r->get<std::int64_t>());
                    }
                    break;
                case ActivityReturn::String:
                    if (!none && r->is_string()) {
                        return r->get<std::string>();
                    }
                    break;
            }
            // Reached when the result is missing or does not have the requested type.
            throw ActivityError("native activity process answered " + what + " without " +
                                ReturnName(returns));
        }
        if (c.gone) {
            throw ActivityError("native activity process ended before answering " + what + " (" +
                                c.goneWhy + ")");
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // Measured from this call, so it names the limit that really applied: in the 300 ms
            // case above it is 4700 ms and not the 1000 ms time-out.
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - callStart);
            throw ActivityError("native activity process did not answer " + what + " within " +
                                std::to_string(waited.count()) + " ms");
        }
        pollfd p{c.fd, POLLIN, 0};
        // A closed connection also wakes the poll, and ReadAvailable then marks the process as
        // gone. A time-out or an interrupted wait goes round again and meets the deadline check.
        if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
            c.ReadAvailable();
        }
    }
}

}  // namespace engine
