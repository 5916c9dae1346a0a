#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "host/framework/Command.h"

namespace Corvane {

class IController {
  public:
    virtual ~IController() = default;
    virtual void RegisterCommand(const std::string& messageName, CommandType commandType) = 0;
    virtual void RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) = 0;
    virtual void ExecuteCommand(IMessage& message) = 0;
    virtual void RemoveCommand(const std::string& messageName) = 0;
    virtual void RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) = 0;
    virtual bool HasCommand(const std::string& messageName) = 0;
};

// Routes named messages to a command type (a new instance per message) or, when none is
// registered under the name, to every view that registered interest in it. Both tables
// are guarded by one lock; receivers run after it is released, on the caller's thread.
class Controller : public IController {
  public:
    static Controller& Instance();

    void RegisterCommand(const std::string& messageName, CommandType commandType) override;
    void RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) override;
    void ExecuteCommand(IMessage& message) override;
    void RemoveCommand(const std::string& messageName) override;
    void RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) override;
    bool HasCommand(const std::string& messageName) override;

    // The names a view registered (empty when unknown); for tests and diagnostics.
    std::vector<std::string> ViewCommands(IView* view);
    // Forgets both tables (a fresh process, for tests).
    void Clear();

  protected:
    Controller();
    virtual void InitializeController();

  private:
    struct ViewEntry {
        IView* view;
        // Set when the view is an engine object: a destroyed view is never called.
        engine::Ref<engine::Object> watch;
        std::vector<std::string> names;
    };

    std::map<std::string, CommandType> m_commandMap;
    std::vector<ViewEntry> m_viewCmdMap;  // in registration order
    std::mutex m_syncRoot;
    static std::mutex m_staticSyncRoot;
};

}  // namespace Corvane
