#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/framework/Message.h"

namespace Corvane {

class ICommand {
  public:
    virtual ~ICommand() = default;
    virtual void Execute(IMessage& message) = 0;
};

class IView {
  public:
    virtual ~IView() = default;
    virtual void OnMessage(IMessage& message) = 0;
};

// Anything the controller may create for a message; only ICommands are then executed.
class CommandObject {
  public:
    virtual ~CommandObject() = default;
};

// A command type as registered with the controller: a name and a way to create an
// instance with no arguments. A new instance handles each message.
struct CommandType {
    std::string name;
    std::function<std::unique_ptr<CommandObject>()> create;

    template <class T>
    static CommandType Of(std::string name) {
        return {std::move(name), [] { return std::unique_ptr<CommandObject>(new T()); }};
    }
};

// Base of every command; does nothing.
class ControllerCommand : public CommandObject, public ICommand {
  public:
    void Execute(IMessage&) override {}
};

}  // namespace Corvane
