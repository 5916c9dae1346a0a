/*
 * Keeps two tables, message name to command type and view to message names, and delivers messages
 * from them. A command registered for a name takes precedence, and views hear the message just
 * when there is none. Delivery copies what it needs under the lock and calls receivers after
 * releasing it, so a receiver may register, remove or send messages itself without deadlocking.
 */
#include "host/framework/Controller.h"

#include <algorithm>
#include <atomic>

namespace Corvane {

std::mutex Controller::m_staticSyncRoot;

namespace {
std::atomic<Controller*> g_instance{nullptr};

// Controller's constructor is protected; this empty subclass lets the singleton be built here.
class ControllerInstance : public Controller {};
}  // namespace

Controller::Controller() {
    // During construction this call resolves to Controller's own version, even if a subclass
    // overrides it.
    InitializeController();
}

void Controller::InitializeController() {
    m_commandMap.clear();
    m_viewCmdMap.clear();
}

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the finished object. The second load, under the lock, catches a thread
// that lost the race to create it.
Controller& Controller::Instance() {
    Controller* c = g_instance.load(std::memory_order_acquire);
    if (c == nullptr) {
        std::lock_guard lock(m_staticSyncRoot);
        c = g_instance.load(std::memory_order_relaxed);
        if (c == nullptr) {
            static ControllerInstance instance;
            c = &instance;
            g_instance.store(c, std::memory_order_release);
        }
    }
    return *c;
}

void Controller::RegisterCommand(const std::string& messageName, CommandType commandType) {
    std::lock_guard lock(m_syncRoot);
    m_commandMap[messageName] = std::move(commandType);
}

void Controller::RegisterViewCommand(IView* view, const std::vector<std::string>& commandNames) {
    std::lock_guard lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(),
                           [view](const ViewEntry& e) { return e.view == view; });
    // A non-null identity with a null Get() means the view was an engine object and is gone. For
    // views that are not engine objects the watch holds nothing, so they are matched by address
    // alone.
    if (it != m_viewCmdMap.end() && it->watch.identity() != nullptr && it->watch.Get() == nullptr) {
        // A destroyed view whose address now belongs to a new one.
        m_viewCmdMap.erase(it);
        it = m_viewCmdMap.end();
    }
    if (it == m_viewCmdMap.end()) {
        ViewEntry entry{view, engine::Ref<engine::Object>(dynamic_cast<engine::Object*>(view)), {}};
        for (const std::string& name : commandNames) {
            entry.names.push_back(name);
        }
        m_viewCmdMap.push_back(std::move(entry));
        return;
    }
    // Names are merged into the existing entry: a view holding A and B that registers B and C ends
    // with A, B, C and gets B once per message.
    for (const std::string& name : commandNames) {
        if (std::find(it->names.begin(), it->names.end(), name) == it->names.end()) {
            it->names.push_back(name);
        }
    }
}

void Controller::RemoveViewCommand(IView* view, const std::vector<std::string>& commandNames) {
    std::lock_guard lock(m_syncRoot);
    auto it = std::find_if(m_viewCmdMap.begin(), m_viewCmdMap.end(),
                           [view](const ViewEntry& e) { return e.view == view; });
    if (it == m_viewCmdMap.end()) {
        return;
    }
    for (const std::string& name : commandNames) {
        auto n = std::find(it->names.begin(), it->names.end(), name);
        if (n != it->names.end()) {
            it->names.erase(n);
        }
    }
}

void Controller::RemoveCommand(const std::string& messageName) {
    std::lock_guard lock(m_syncRoot);
    m_commandMap.erase(messageName);
}

bool Controller::HasCommand(const std::string& messageName) {
    std::lock_guard lock(m_syncRoot);
    return m_commandMap.count(messageName) != 0;
}

void Controller::ExecuteCommand(IMessage& message) {
    std::optional<CommandType> type;
    std::vector<std::pair<IView*, engine::Ref<engine::Object>>> views;
    {
        std::lock_guard lock(m_syncRoot);
        auto it = m_commandMap.find(message.Name());
        if (it != m_commandMap.end()) {
            // Copied, so the command may remove or replace its own registration while it runs.
            type = it->second;
        } else {
            for (const ViewEntry& e : m_viewCmdMap) {
                if (std::find(e.names.begin(), e.names.end(), message.Name()) != e.names.end()) {
                    views.emplace_back(e.view, e.watch);
                }
            }
        }
    }
    if (type) {
        std::unique_ptr<CommandObject> command = type->create();
        if (auto* c = dynamic_cast<ICommand*>(command.get())) {
            c->Execute(message);
        }
        return;
    }
    // The watch is tested right before each call, so a view destroyed by an earlier receiver of
    // this same message is skipped too. Names removed during delivery take effect from the next
    // message.
    for (auto& [view, watch] : views) {
        // A view that is an engine object and has been destroyed is skipped.
        if (watch.identity() != nullptr && watch.Get() == nullptr) {
            continue;
        }
        view->OnMessage(message);
    }
}

std::vector<std::string> Controller::ViewCommands(IView* view) {
    std::lock_guard lock(m_syncRoot);
    for (const ViewEntry& e : m_viewCmdMap) {
        if (e.view == view) {
            return e.names;
        }
    }
    return {};
}

void Controller::Clear() {
    std::lock_guard lock(m_syncRoot);
    // Runs with m_syncRoot held, and std::mutex is not recursive, so an InitializeController
    // override must not take that lock.
    InitializeController();
}

}  // namespace Corvane
