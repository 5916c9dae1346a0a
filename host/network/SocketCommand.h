#pragma once

#include "host/framework/Command.h"

namespace Corvane {

// The command for "DispatchMessage": hands one network event (a NetworkEvent body) to
// the scripts as "Network" "OnSocket" (code, ByteBuffer over the event's bytes). A new
// instance handles each message; it has no state.
class SocketCommand : public ControllerCommand {
  public:
    void Execute(IMessage& message) override;
};

}  // namespace Corvane
