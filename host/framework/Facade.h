#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "host/framework/Controller.h"

namespace Corvane {

// Owns the manager registry (manager name -> manager) and routes messages through the
// command controller.
class Facade {
  public:
    virtual ~Facade() = default;

    virtual void RegisterCommand(const std::string& name, CommandType type);
    virtual void RemoveCommand(const std::string& name);
    virtual bool HasCommand(const std::string& name);
    void RegisterMultiCommand(const CommandType& type, const std::vector<std::string>& names);
    void RemoveMultiCommand(const std::vector<std::string>& names);

    // Delivers the message synchronously; returns when every receiver has returned.
    void SendMessageCommand(const std::string& name, std::any body = {});

    // The scene object carrying every manager, looked up again once destroyed.
    engine::SceneObject* AppGameManager();

    // Adds a new T to AppGameManager under `name` and returns null; when the name is
    // taken returns the existing entry as T (std::bad_cast when it is not one).
    template <class T>
    T* AddManager(const std::string& name);
    // Stores a non-component object under `name` unless the name is taken.
    void AddManager(const std::string& name, std::shared_ptr<void> object,
                    const std::type_info& type);

    // The entry under `name` as T, or null when there is none (or its component was
    // destroyed). An entry of another type is an invalid cast (std::bad_cast).
    template <class T>
    T* GetManager(const std::string& name);

    // Destroys the entry's component, if it is one, and removes the entry.
    void RemoveManager(const std::string& name);

    // Forgets every manager entry and the cached scene object (a fresh process, for tests).
    static void ResetRegistry();

  protected:
    virtual void InitFramework();

    IController* m_controller = nullptr;

  private:
    struct Entry {
        engine::Ref<engine::Component> component;  // managers and other components
        std::shared_ptr<void> object;              // anything else
        const std::type_info* type = nullptr;
    };
    static engine::Ref<engine::SceneObject> m_GameManager;
    static std::map<std::string, Entry> m_Managers;

    template <class T>
    static T* Cast(const Entry& e);
};

class AppFacade : public Facade {
  public:
    static AppFacade& Instance();

    // Sends "StartUp" once, then removes its command so start-up cannot run again.
    void StartUp();

    // Drops the singleton (with the registry and the controller's tables), for tests.
    static void Reset();

  protected:
    void InitFramework() override;

  private:
    static std::unique_ptr<AppFacade> _instance;
};

template <class T>
T* Facade::Cast(const Entry& e) {
    if (e.type == nullptr) {
        engine::Component* c = e.component.Get();
        if (c == nullptr) {
            return nullptr;
        }
        if constexpr (std::is_polymorphic_v<T>) {
            if (T* t = dynamic_cast<T*>(c)) {
                return t;
            }
        }
        throw std::bad_cast();
    }
    if (*e.type != typeid(T)) {
        throw std::bad_cast();
    }
    return static_cast<T*>(e.object.get());
}

template <class T>
T* Facade::AddManager(const std::string& name) {
    auto it = m_Managers.find(name);
    if (it != m_Managers.end()) {
        return Cast<T>(it->second);
    }
    engine::SceneObject* host = AppGameManager();
    if (host == nullptr) {
        throw std::runtime_error("no scene object named \"GameManager\" to add " + name + " to");
    }
    T* manager = host->AddComponent<T>();  // its creation hook runs here
    m_Managers[name].component = engine::Ref<engine::Component>(manager);
    return nullptr;
}

template <class T>
T* Facade::GetManager(const std::string& name) {
    auto it = m_Managers.find(name);
    return it == m_Managers.end() ? nullptr : Cast<T>(it->second);
}

}  // namespace Corvane
