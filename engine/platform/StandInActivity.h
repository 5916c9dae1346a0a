#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/platform/NativeActivity.h"

namespace engine {

// The built-in stand-in for the phone's activity: it logs each call and answers like a
// device would, as a JSON configuration tells it:
//
//   {"methods": {
//      "IsWXInstalled":    {"return": 1},
//      "GetYsdkLoginInfo": {"return": "{\"openid\":\"guest-1\"}"},
//      "WxLogin":          {"messages": [{"message": "wx_login_message", "arg": "code-7",
//                                         "frames": 2}]},
//      "TakeCamera":       {"copy": {"from": "camera.jpg", "to": "{0}{1}"},
//                           "messages": [{"message": "avatar_message", "arg": "{0}{1}"}]},
//      "OpenYsdkPay":      {"error": "YSDK is not signed in"}}}
//
// "return" is the method's answer (an int or a string); a method without one answers
// the empty value of what the caller asks for (0, "" or nothing). "error" makes the call
// fail with that text. "copy" copies a file (relative to the configuration's folder) to
// a path made from the call's arguments, before the messages are queued. Each message is
// sent to "GameManager" `frames` frames after the call (default 1: the next frame);
// "arg" null or absent sends none. In "arg" and "to", "{N}" stands for the N-th argument
// of the call (from 0), ints in decimal and flags as true/false.
//
// Like a phone, the stand-in keeps a clipboard: "TextToClipboard" stores its text and
// "GetText" answers it, unless the configuration says otherwise.
class StandInActivity : public NativeActivity {
  public:
    // The stand-in with empty answers.
    StandInActivity();
    ~StandInActivity() override;

    // Reads the configuration; null with the reason in `why` when the file cannot be
    // read or does not describe answers as above.
    static std::shared_ptr<StandInActivity> FromFile(const std::string& path, std::string& why);
    // The same from parsed JSON; `baseDir` anchors the relative paths of "copy".
    static std::shared_ptr<StandInActivity> FromJson(const nlohmann::json& config,
                                                     const std::string& baseDir, std::string& why);

    ActivityResult Call(const std::string& method, const ActivityArgs& args,
                        ActivityReturn returns) override;

  private:
    struct Message {
        std::string name;
        std::optional<std::string> arg;  // with "{N}" placeholders
        int frames = 1;
    };
    struct Answer {
        std::optional<ActivityResult> result;
        std::optional<std::string> error;
        std::optional<std::pair<std::string, std::string>> copy;  // from, to
        std::vector<Message> messages;
    };
    struct Pending;

    void Queue(const Message& message, const ActivityArgs& args);

    std::map<std::string, Answer> answers_;
    std::string baseDir_;
    std::string clipboard_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace engine
