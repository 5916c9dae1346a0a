#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/NativeActivity.h"

namespace engine {

// A native activity for tests: records every call, answers what the test set up (or the
// empty answer of the asked kind), raises the errors the test set up, and sends messages
// back on the test's behalf.
class RecordingActivity : public NativeActivity {
  public:
    struct Record {
        std::string method;
        ActivityArgs args;
        ActivityReturn returns;
    };

    ActivityResult Call(const std::string& method, const ActivityArgs& args,
                        ActivityReturn returns) override;

    // `method` answers `result` from now on.
    void SetAnswer(const std::string& method, ActivityResult result);
    // `method` raises ActivityError with `message` from now on.
    void SetError(const std::string& method, std::string message);
    // Sends `method` with `arg` to the activity's target, as the native side does.
    void Answer(std::string method, std::optional<std::string> arg);

    const std::vector<Record>& calls() const { return calls_; }
    // The calls of `method`, in order.
    std::vector<Record> CallsOf(const std::string& method) const;
    void Clear() { calls_.clear(); }

  private:
    std::vector<Record> calls_;
    std::map<std::string, ActivityResult> answers_;
    std::map<std::string, std::string> errors_;
};

}  // namespace engine
