/*
 * Plays the native side from a JSON configuration, without any other process. FromFile parses the
 * file and FromJson checks it and fills a table of answers by method; Call then looks up the
 * method and may fail, copy a file, send messages and return a value. Messages due in a later
 * frame go into a shared list, which a frame service empties as their frames come. Methods with no
 * entry get an empty value, apart from a small clipboard kept in memory.
 */
#include "engine/platform/StandInActivity.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"

namespace engine {

// Messages waiting for their frame. Shared with the frame service, which outlives the
// stand-in harmlessly (it holds only a weak reference).
struct StandInActivity::Pending {
    struct Item {
        std::int64_t sendFrame;  // the frame during which it is queued for the next one
        std::string name;
        std::optional<std::string> arg;
    };
    // Kept in the order of queueing, which is also the order of sending among items due in the
    // same frame.
    std::vector<Item> items;
};

namespace {

// A text is used as it is, a number in decimal and a boolean as "true" or "false".
std::string ArgText(const ActivityArg& arg) {
    if (const auto* s = std::get_if<std::string>(&arg)) {
        return *s;
    }
    if (const auto* n = std::get_if<std::int32_t>(&arg)) {
        return std::to_string(*n);
    }
    return std::get<bool>(arg) ? "true" : "false";
}

// Replaces "{N}" by the N-th argument; other braces stay as they are.
std::string Expand(const std::string& pattern, const ActivityArgs& args) {
    // With the arguments "a" and 3, the pattern "x{1}/{7}{}" gives "x3/{7}{}": 7 is beyond the
    // last argument and the empty braces hold no number. Inserted text is not expanded again.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{') {
            std::size_t close = pattern.find('}', i + 1);
            // Allows one to three digits between the braces, so the conversion below cannot
            // overflow.
            if (close != std::string::npos && close > i + 1 && close - i <= 4) {
                std::string digits = pattern.substr(i + 1, close - i - 1);
                if (digits.find_first_not_of("0123456789") == std::string::npos) {
                    std::size_t n = std::stoul(digits);
                    if (n < args.size()) {
                        out += ArgText(args[n]);
                        // Moves to the closing brace; the loop's own step then passes it.
                        i = close;
                        continue;
                    }
                }
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace

StandInActivity::StandInActivity() : pending_(std::make_shared<Pending>()) {
    std::weak_ptr<Pending> weak = pending_;
    Application::Instance().AddFrameService(
        [weak] {
            std::shared_ptr<Pending> pending = weak.lock();
            if (!pending) {
                return;
            }
            const std::int64_t frame = Application::Instance().frameCount();
            // Due items are moved out first and sent afterwards, so the list is not being walked
            // while messages go out.
            std::vector<Pending::Item> due;
            auto& items = pending->items;
            for (auto it = items.begin(); it != items.end();) {
                // Also takes items whose frame has already passed, so none is left waiting for an
                // exact match.
                if (it->sendFrame <= frame) {
                    due.push_back(std::move(*it));
                    it = items.erase(it);
                } else {
                    ++it;
                }
            }
            for (Pending::Item& item : due) {
                SendMessage(std::move(item.name), std::move(item.arg));
            }
        },
        FramePhase::Input);
}

// The frame service is left to find its state gone: the stand-in may be released after
// the frame loop itself at the end of the process.
StandInActivity::~StandInActivity() = default;

std::shared_ptr<StandInActivity> StandInActivity::FromFile(const std::string& path,
                                                           std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot read " + path;
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json config = nlohmann::json::parse(text.str(), nullptr, false);
    if (config.is_discarded()) {
        why = path + " is not valid JSON";
        return nullptr;
    }
    // Made absolute so that relative copy sources are found next to the configuration file,
    // whatever the working directory is at the time of a call.
    std::string base = std::filesystem::absolute(path).parent_path().string();
    auto activity = FromJson(config, base, why);
    if (!activity) {
        why = path + ": " + why;
    }
    return activity;
}

std::shared_ptr<StandInActivity> StandInActivity::FromJson(const nlohmann::json& config,
                                                           const std::string& baseDir,
                                                           std::string& why) {
    if (!config.is_object()) {
        why = "the configuration is not a JSON object";
        return nullptr;
    }
    auto activity = std::make_shared<StandInActivity>();
    activity->baseDir_ = baseDir;
    auto methods = config.find("methods");
    // Having no methods is valid: calls then get the default answers.
    if (methods == config.end()) {
        return activity;
    }
    if (!methods->is_object()) {
        why = "\"methods\" is not an object";
        return nullptr;
    }
    for (const auto& [method, entry] : methods->items()) {
        const std::string where = "method " + method + ": ";
        if (!entry.is_object()) {
            why = where + "not an object";
            return nullptr;
        }
        Answer answer;
        if (auto r = entry.find("return"); r != entry.end()) {
            if (r->is_string()) {
                // The JSON type of "return" fixes the type of the answer; it is not compared here
                // with what a caller will ask for.
                answer.result = r->get<std::string>();
            } else if (r->is_number_integer() &&
                       r->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                       r->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max()) {
                answer.result = static_cast<std::int32_t>(r->get<std::int64_t>());
            } else {
                why = where + "\"return\" must be a string or a 32-bit integer";
                return nullptr;
            }
        }
        if (auto e = entry.find("error"); e != entry.end()) {
            if (!e->is_string()) {
                why = where + "\"error\" must be a string";
                return nullptr;
            }
            answer.error = e->get<std::string>();
        }
        if (auto c = entry.find("copy"); c != entry.end()) {
            if (!c->is_object() || !c->contains("from") || !(*c)["from"].is_string() ||
                !c->contains("to") || !(*c)["to"].is_string()) {
                why = where + "\"copy\" must be {\"from\": text, \"to\": text}";
                return nullptr;
            }
            // Only the source is resolved against baseDir: "/cfg" and "img/a.png" give
            // "/cfg/img/a.png". The target stays a pattern, as its "{N}" parts are filled in at
            // each call.
            std::filesystem::path from = (*c)["from"].get<std::string>();
            if (from.is_relative()) {
                from = std::filesystem::path(baseDir) / from;
            }
            answer.copy = std::make_pair(from.string(), (*c)["to"].get<std::string>());
        }
        if (auto m = entry.find("messages"); m != entry.end()) {
            if (!m->is_array()) {
                why = where + "\"messages\" must be an array";
                return nullptr;
            }
            for (const nlohmann::json& item : *m) {
                Message message;
                if (!item.is_object() || !item.contains("message") ||
                    !item["message"].is_string()) {
                    why = where + "each message needs a \"message\" name";
                    return nullptr;
                }
                message.name = item["message"].get<std::string>();
                // A null "arg" means the same as none: the message goes out without an argument.
                if (auto a = item.find("arg"); a != item.end() && !a->is_null()) {
                    if (!a->is_string()) {
                        why = where + "a message's \"arg\" must be a string or null";
                        return nullptr;
                    }
                    message.arg = a->get<std::string>();
                }
                if (auto f = item.find("frames"); f != item.end()) {
                    // The upper limit keeps the value well inside an int for the conversion below.
                    if (!f->is_number_integer() || f->get<std::int64_t>() < 1 ||
                        f->get<std::int64_t>() > 1000000) {
                        why = where + "a message's \"frames\" must be an integer from 1";
                        return nullptr;
                    }
                    message.frames = static_cast<int>(f->get<std::int64_t>());
                }
                answer.messages.push_back(std::move(message));
            }
        }
        activity->answers_[method] = std::move(answer);
    }
    return activity;
}

ActivityResult StandInActivity::Call(const std::string& method, const ActivityArgs& args,
                                     ActivityReturn returns) {
    log::Info("Native activity (stand-in): " + Describe(method, args));
    auto found = answers_.find(method);
    const Answer* answer = found != answers_.end() ? &found->second : nullptr;
    // Tested before anything else, so a failing method copies nothing and sends no messages.
    if (answer != nullptr && answer->error) {
        throw ActivityError("native activity method " + method + " failed: " + *answer->error);
    }
    if (answer != nullptr && answer->copy) {
        const std::string to = Expand(answer->copy->second, args);
        // A failed copy is only logged; the messages and the answer still follow.
        if (!fs::CopyFile(answer->copy->first, to)) {
            log::Warning("Native activity (stand-in): could not copy " + answer->copy->first +
                         " to " + to);
        }
    }
    // Remembers the text for a later "GetText", even when the method also has a configured entry.
    if (method == "TextToClipboard" && !args.empty()) {
        clipboard_ = ArgText(args[0]);
    }
    if (answer != nullptr) {
        for (const Message& message : answer->messages) {
            Queue(message, args);
        }
        // A configured value is returned whatever kind was asked for, and for "GetText" it hides
        // the clipboard.
        if (answer->result) {
            return *answer->result;
        }
    }
    switch (returns) {
        case ActivityReturn::Int:
            return std::int32_t{0};
        case ActivityReturn::String:
            return method == "GetText" ? clipboard_ : std::string();
        case ActivityReturn::Nothing:
            break;
    }
    return std::monostate{};
}

void StandInActivity::Queue(const Message& message, const ActivityArgs& args) {
    std::optional<std::string> arg;
    // Expanded now, because the arguments belong to this call and a delayed message outlives it.
    if (message.arg) {
        arg = Expand(*message.arg, args);
    }
    Application& app = Application::Instance();
    // A call between frames counts as made in the frame before the next one.
    const std::int64_t callFrame = app.frameCount() - (app.inFrame() ? 0 : 1);
    // A message sent in one frame arrives at the start of the next, hence the minus one. With
    // frameCount 10 inside a frame and frames 3, it is sent in frame 12 and arrives in frame 13,
    // three after the call. Outside a frame the call counts as made in frame 9, so it is sent in
    // frame 11.
    const std::int64_t sendFrame = callFrame + message.frames - 1;
    // One frame of delay is what SendMessage gives by itself, so such a message needs no place in
    // the list.
    if (message.frames <= 1) {
        SendMessage(message.name, std::move(arg));
        return;
    }
    pending_->items.push_back({sendFrame, message.name, std::move(arg)});
}

}  // namespace engine
