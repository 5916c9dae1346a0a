#pragma once

#include <string>
#include <vector>

#include "host/framework/Base.h"

namespace Corvane {

// The body of the loading messages: the text to show and the progress from 0 to 1.
struct LoadingMessage {
    LoadingMessage(std::string message, float value) : message(std::move(message)), value(value) {}

    std::string message;
    float value = 0.0f;
};

// The host's own receiver of the loading messages. The scripts build and drive the
// loading screen from the progress callbacks; this view takes the facade's loading
// messages so that they end here, and does nothing with them.
class AppView : public View {
    CORVANE_COMPONENT("AppView")

  public:
    // The names it registers for, in order. "UpdateDownload" is not among them.
    static const std::vector<std::string>& MessageList();

    void OnCreate() override;
    void OnMessage(IMessage& message) override;
};

}  // namespace Corvane
