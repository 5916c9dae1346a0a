#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "host/framework/Command.h"
#include "host/framework/Facade.h"

namespace Corvane {

class AppFacade;
class LuaManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class TimerManager;
class AvatarManager;

// Base of managers and views: cached ways to the facade and the main managers. A cache
// holding nothing (or a destroyed manager) asks the registry again.
class Base : public engine::Component {
    CORVANE_COMPONENT("Base")

  public:
    void RegisterMessage(IView* view, const std::vector<std::string>& names);
    void RemoveMessage(IView* view, const std::vector<std::string>& names);

    AppFacade& facade();
    LuaManager* luaManager();
    ResourceManager* resManager();
    NetworkManager* netManager();
    SoundManager* soundManager();
    TimerManager* timerManager();
    AvatarManager* avatarManager();

  private:
    // Each accessor is defined beside its manager's own code, with this helper.
    template <class T>
    T* Cached(engine::Ref<engine::Component>& cache, const char* name) {
        if (engine::Component* c = cache.Get()) {
            return static_cast<T*>(c);
        }
        T* found = facade().template GetManager<T>(name);
        cache = engine::Ref<engine::Component>(found);
        return found;
    }

    AppFacade* m_Facade = nullptr;
    engine::Ref<engine::Component> m_LuaMgr, m_ResMgr, m_NetMgr, m_SoundMgr, m_TimerMgr,
        m_avatarMgr;
};

// Defines Base's accessor for one manager; used in that manager's source file.
#define CORVANE_BASE_ACCESSOR(TYPE, ACCESSOR, CACHE, NAME) \
    TYPE* Base::ACCESSOR() {                               \
        return Cached<TYPE>(CACHE, NAME);                  \
    }

// Base of every manager; its per-frame and first-frame hooks do nothing.
class Manager : public Base {
    CORVANE_COMPONENT("Manager")
};

// A component that receives facade messages it registered for.
class View : public Base, public IView {
    CORVANE_COMPONENT("View")

  public:
    void OnMessage(IMessage&) override {}
};

}  // namespace Corvane
