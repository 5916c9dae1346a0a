/*
 * Implements the facade through which the program sends messages, registers commands and keeps its
 * managers by name. Message work is forwarded to the shared controller, while the manager table
 * and the cached scene object are static and so common to every facade. InitFramework must run
 * before other message calls, because it sets the controller pointer they use.
 */
#include "host/framework/Facade.h"

#include "host/shell/NotiConst.h"
#include "host/shell/StartUpCommand.h"

namespace Corvane {

engine::Ref<engine::SceneObject> Facade::m_GameManager;
std::map<std::string, Facade::Entry> Facade::m_Managers;
std::unique_ptr<AppFacade> AppFacade::_instance;

void Facade::InitFramework() {
    if (m_controller == nullptr) {
        m_controller = &Controller::Instance();
    }
}

void Facade::RegisterCommand(const std::string& name, CommandType type) {
    m_controller->RegisterCommand(name, std::move(type));
}

void Facade::RemoveCommand(const std::string& name) {
    m_controller->RemoveCommand(name);
}

bool Facade::HasCommand(const std::string& name) {
    return m_controller->HasCommand(name);
}

void Facade::RegisterMultiCommand(const CommandType& type, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        RegisterCommand(name, type);
    }
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        RemoveCommand(name);
    }
}

void Facade::SendMessageCommand(const std::string& name, std::any body) {
    Message message(name, std::move(body));
    m_controller->ExecuteCommand(message);
}

engine::SceneObject* Facade::AppGameManager() {
    // A failed search is not remembered: the reference stays empty and the next call searches
    // again.
    if (m_GameManager.Get() == nullptr) {
        m_GameManager = engine::Ref<engine::SceneObject>(engine::SceneObject::Find("GameManager"));
    }
    return m_GameManager.Get();
}

void Facade::AddManager(const std::string& name, std::shared_ptr<void> object,
                        const std::type_info& type) {
    if (m_Managers.count(name) != 0) {
        return;
    }
    Entry e;
    e.object = std::move(object);
    // A non-null type marks the entry as a plain object; component entries leave it null, and Cast
    // picks its branch by that. Keeping the address is fine because type_info objects live until
    // the program ends.
    e.type = &type;
    m_Managers.emplace(name, std::move(e));
}

void Facade::RemoveManager(const std::string& name) {
    auto it = m_Managers.find(name);
    if (it == m_Managers.end()) {
        return;
    }
    // Get() is null for plain objects and for components already destroyed; the entry is erased in
    // either case.
    if (engine::Component* c = it->second.component.Get()) {
        engine::Destroy(c);
    }
    m_Managers.erase(it);
}

void Facade::ResetRegistry() {
    m_Managers.clear();
    m_GameManager.Reset();
}

AppFacade& AppFacade::Instance() {
    if (!_instance) {
        _instance.reset(new AppFacade());
        // Called after construction because it is virtual: from the base constructor, AppFacade's
        // override would not run.
        _instance->InitFramework();
    }
    return *_instance;
}

void AppFacade::InitFramework() {
    // Must come first, since RegisterCommand goes through the controller pointer set here.
    Facade::InitFramework();
    RegisterCommand(NotiConst::START_UP, CommandType::Of<StartUpCommand>("StartUpCommand"));
}

void AppFacade::StartUp() {
    SendMessageCommand(NotiConst::START_UP);
    // Sending is synchronous, so the start-up command has returned by the time it is removed.
    RemoveMultiCommand({NotiConst::START_UP});
}

void AppFacade::Reset() {
    _instance.reset();
    ResetRegistry();
    Controller::Instance().Clear();
}

}  // namespace Corvane
