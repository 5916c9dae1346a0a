/*
 * Logs each call and replies from two tables keyed by method name, one of errors and one of
 * answers. Without an entry the reply is an empty value of the requested kind.
 */
#include "engine/platform/RecordingActivity.h"

#include <utility>

namespace engine {

ActivityResult RecordingActivity::Call(const std::string& method, const ActivityArgs& args,
                                       ActivityReturn returns) {
    // Recorded before the tables are consulted, so calls that throw are listed too.
    calls_.push_back({method, args, returns});
    // An error wins over an answer set for the same method.
    if (auto e = errors_.find(method); e != errors_.end()) {
        throw ActivityError(e->second);
    }
    if (auto a = answers_.find(method); a != answers_.end()) {
        // Returned as it was set, whatever kind the caller asked for.
        return a->second;
    }
    switch (returns) {
        case ActivityReturn::Int:
            return std::int32_t{0};
        case ActivityReturn::String:
            return std::string();
        case ActivityReturn::Nothing:
            break;
    }
    return std::monostate{};
}

void RecordingActivity::SetAnswer(const std::string& method, ActivityResult result) {
    answers_[method] = std::move(result);
}

void RecordingActivity::SetError(const std::string& method, std::string message) {
    errors_[method] = std::move(message);
}

void RecordingActivity::Answer(std::string method, std::optional<std::string> arg) {
    SendMessage(std::move(method), std::move(arg));
}

std::vector<RecordingActivity::Record> RecordingActivity::CallsOf(const std::string& method) const {
    std::vector<Record> out;
    for (const Record& c : calls_) {
        if (c.method == method) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace engine
