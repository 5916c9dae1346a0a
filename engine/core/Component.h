#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Routine.h"

namespace engine {

class SceneObject;
class Transform;

namespace detail {
struct Runtime;
}

// The hooks a component type overrides. The frame loop lists a component only in the
// phases it has a hook for, so components without a per-frame hook cost nothing there.
enum Hook : unsigned {
    kStartHook = 1u << 0,
    kFrameHook = 1u << 1,
    kLateFrameHook = 1u << 2,
    kFixedStepHook = 1u << 3,
    kPauseHook = 1u << 4,
    kAllHooks = (1u << 5) - 1,
};
// The phases with a list of their components (indices into Runtime::hookLists).
enum class HookList : unsigned { Frame, LateFrame, FixedStep, Pause, Count };

// A behaviour component: attached to one scene object, which owns it. The frame loop calls
// its hooks:
//   OnCreate      inside AddComponent (after serialized fields were applied)
//   OnStart       once, before its first per-frame hook (while enabled and active)
//   OnFixedStep   each fixed step, OnFrame each frame, OnLateFrame after the routines
//                 (all three while started, enabled and active in the hierarchy)
//   OnDestroyed   when it or its scene object is destroyed
//   OnPause       when the application is paused or resumed
// An exception escaping a hook is logged with the component's name and swallowed.
class Component : public Object {
  public:
    using MessageHandler = std::function<void(const std::optional<std::string>&)>;

    Component();
    ~Component() override;

    // Null only inside the constructor.
    SceneObject* sceneObject() const { return sceneObject_; }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Enabled and its scene object active in the hierarchy.
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    // A component's name is its scene object's name.
    const std::string& name() const override;
    void setName(std::string name) override;

    // The name this type is registered and looked up under (see CORVANE_COMPONENT).
    virtual const char* TypeName() const { return "Component"; }

    virtual void OnCreate() {}
    virtual void OnStart() {}
    virtual void OnFrame() {}
    virtual void OnLateFrame() {}
    virtual void OnFixedStep() {}
    virtual void OnDestroyed() {}
    virtual void OnPause(bool /*paused*/) {}

    // Named messages sent to this component's scene object under `method` reach `handler`
    // at the start of the next frame. Registering a method again replaces its handler.
    void RegisterMessageHandler(std::string method, MessageHandler handler);
    void UnregisterMessageHandler(const std::string& method);
    bool HasMessageHandler(const std::string& method) const;
    // Calls the handler registered under `method` now, if there is one.
    bool CallMessageHandler(const std::string& method, const std::optional<std::string>& arg);

    // Starts a routine: its first step runs inside this call. Refused (an empty handle and
    // a warning) while the component is being destroyed or its object is inactive.
    RoutineHandle StartRoutine(Routine routine);
    // Starts the routine returned by `factory()`, keeping the callable (and so a lambda's
    // captures) alive as long as the routine runs.
    template <class F>
    requires std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, Routine> RoutineHandle
    StartRoutine(F&& factory) {
        auto holder = std::make_shared<std::decay_t<F>>(std::forward<F>(factory));
        Routine routine = (*holder)();
        return StartRoutineKeeping(std::move(routine), std::move(holder));
    }
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();
    // Routines started on this component that are still running.
    std::size_t runningRoutineCount() const;

    // Shortcuts to the scene object's placement and lookups.
    Transform* transform() const;
    template <class T>
    T* GetComponent() const;

    // The hooks this component's type overrides (every hook for a component made other
    // than through AddComponent<T> or a registered type).
    unsigned hooks() const { return hooks_; }
    // Makes a T knowing, from its type, which hooks it overrides: what AddComponent<T> and
    // the component registry use.
    template <class T, class... A>
    static std::unique_ptr<T> Make(A&&... args);

  protected:
    void DestroyNow() override;

  private:
    friend class SceneObject;
    friend struct detail::Runtime;

    RoutineHandle StartRoutineKeeping(Routine routine, std::shared_ptr<void> callable);

    SceneObject* sceneObject_ = nullptr;
    bool enabled_ = true;
    bool started_ = false;
    bool destroying_ = false;
    unsigned hooks_ = kAllHooks;
    std::size_t slots_[static_cast<unsigned>(HookList::Count)] = {};  // indices in the hook lists
    std::unordered_map<std::string, MessageHandler> handlers_;
    detail::RoutineTask* routines_ = nullptr;  // running routines (see RoutineTask)
    std::size_t routineCount_ = 0;
};

namespace detail {

// A hook counts as overridden unless T's member is still Component's own (an override
// that cannot be named from here, being private, counts as overridden).
template <class T>
constexpr unsigned HooksOf() {
    unsigned hooks = 0;
    if constexpr (!requires {
                      requires std::is_same_v<decltype(&T::OnStart), void (Component::*)()>;
                  }) {
        hooks |= kStartHook;
    }
    if constexpr (!requires {
                      requires std::is_same_v<decltype(&T::OnFrame), void (Component::*)()>;
                  }) {
        hooks |= kFrameHook;
    }
    if constexpr (!requires {
                      requires std::is_same_v<decltype(&T::OnLateFrame), void (Component::*)()>;
                  }) {
        hooks |= kLateFrameHook;
    }
    if constexpr (!requires {
                      requires std::is_same_v<decltype(&T::OnFixedStep), void (Component::*)()>;
                  }) {
        hooks |= kFixedStepHook;
    }
    if constexpr (!requires {
                      requires std::is_same_v<decltype(&T::OnPause), void (Component::*)(bool)>;
                  }) {
        hooks |= kPauseHook;
    }
    return hooks;
}

}  // namespace detail

template <class T, class... A>
std::unique_ptr<T> Component::Make(A&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    static_cast<Component&>(*c).hooks_ = detail::HooksOf<T>();
    return c;
}

}  // namespace engine

// Declares a component type's registered name inside its class body:
//   class Main : public engine::Component { CORVANE_COMPONENT("Main") ... };
#define CORVANE_COMPONENT(NAME)                    \
  public:                                          \
    static constexpr const char* kTypeName = NAME; \
    const char* TypeName() const override {        \
        return kTypeName;                          \
    }                                              \
                                                   \
  private:
