#pragma once

#include "host/framework/Command.h"

namespace Corvane {

// Runs once, for "StartUp": registers the network command and adds the managers to the
// "GameManager" scene object in their fixed order.
class StartUpCommand : public ControllerCommand {
  public:
    void Execute(IMessage& message) override;
};

}  // namespace Corvane
