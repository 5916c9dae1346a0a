#pragma once

#include <optional>
#include <string>

#include "host/framework/Base.h"

namespace Corvane {

// Local notifications and the device's push token. The scripts call this surface on every
// platform; this host has no notification service behind it, so scheduling does nothing
// and the token is never filled in.
class PushManager : public Manager {
    CORVANE_COMPONENT("PushManager")

  public:
    bool tokenSent = false;
    std::optional<std::string> hexToken;

    // The scheduling operations (NotificationMessage, AddNotificationMessage,
    // IOSNotificationMessage) take any arguments and do nothing; they exist only for
    // scripts (host/bind/BindPlatform.cpp). The token is nothing: scripts see nil.
    const std::optional<std::string>& GetDeviceToken() const { return hexToken; }
};

}  // namespace Corvane
