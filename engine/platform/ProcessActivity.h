#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/platform/NativeActivity.h"

namespace engine {

// The activity played by another process: a shell command started with its standard input
// and output connected to the host, spoken to in JSON lines, one object per line.
//
// The host writes a call:
//   {"id": 7, "method": "GetText", "args": ["a", 3, true], "returns": "string"}
// ("returns" is "nothing", "int" or "string"), and the process answers it with
//   {"id": 7, "result": "copied text"}      (an int for "int"; absent or null for "nothing")
//   {"id": 7, "error": "no such method"}    (the call fails with that text)
// At any time the process may send a message to "GameManager":
//   {"message": "wx_login_message", "arg": "code"}   ("arg" absent or null: none)
// Messages are read once per frame, and also while a call waits for its answer; either way
// they are delivered at the start of the next frame, in the order they were written.
//
// A call waits for its answer at most the time-out given at start (until the process has
// answered once, at least kStartGrace from its start, so a slow start is not taken for a
// hang); past it, or when the process has ended, or when it answers with a line that is
// not such an object, the call fails with a clear error and the frame loop goes on. Late
// answers are dropped.
class ProcessActivity : public NativeActivity {
  public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{1000};
    static constexpr std::chrono::milliseconds kStartGrace{5000};

    // Starts `command` with /bin/sh -c; null with the reason in `why` when it cannot start.
    static std::shared_ptr<ProcessActivity> Start(const std::string& command,
                                                  std::chrono::milliseconds timeout,
                                                  std::string& why);
    // Closes the process's input, gives it a moment to end, then stops it by its id.
    ~ProcessActivity() override;

    ActivityResult Call(const std::string& method, const ActivityArgs& args,
                        ActivityReturn returns) override;

    bool running() const;
    pid_t pid() const { return pid_; }

  private:
    struct Channel;
    ProcessActivity(pid_t pid, std::shared_ptr<Channel> channel, std::chrono::milliseconds timeout);

    pid_t pid_;
    std::shared_ptr<Channel> channel_;
    std::chrono::milliseconds timeout_;
    std::chrono::steady_clock::time_point started_;
    bool answered_ = false;  // the process has answered a call
    std::int64_t nextId_ = 1;
};

}  // namespace engine
