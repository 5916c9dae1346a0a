#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "binding/core/Registry.h"
#include "engine/core/Component.h"
#include "engine/ui/events/PointerEvents.h"
#include "engine/ui/events/UiEvent.h"

namespace Corvane {

// What scripts hold of a widget's engine event (`button.onClick`): the event of a
// component that may be destroyed, after which every operation does nothing.
template <class... A>
class UiEventHandle {
  public:
    using Event = engine::UiEvent<A...>;
    UiEventHandle(engine::Component& owner, Event& event) : owner_(&owner), event_(&event) {}

    Event* event() const { return owner_.Get() != nullptr ? event_ : nullptr; }

    // The listener's id (for RemoveListener); 0 when the widget is gone or `fn` is nil.
    double AddListener(std::function<void(A...)> fn) {
        Event* e = event();
        return e != nullptr && fn ? static_cast<double>(e->AddListener(std::move(fn))) : 0;
    }
    void RemoveListener(double id) {
        if (Event* e = event()) {
            e->RemoveListener(static_cast<std::uint64_t>(id));
        }
    }
    void RemoveAllListeners() {
        if (Event* e = event()) {
            e->RemoveAllListeners();
        }
    }
    int listenerCount() const {
        Event* e = event();
        return e != nullptr ? static_cast<int>(e->listenerCount()) : 0;
    }
    void Invoke(A... args) {
        if (Event* e = event()) {
            e->Invoke(args...);
        }
    }

  private:
    engine::Ref<engine::Component> owner_;
    Event* event_;
};

template <class... A>
std::shared_ptr<UiEventHandle<A...>> HandleOf(engine::Component& owner,
                                              engine::UiEvent<A...>& event) {
    return std::make_shared<UiEventHandle<A...>>(owner, event);
}

// An event trigger's entry: listeners receive a copy of the pointer event.
class PointerEventHandle {
  public:
    PointerEventHandle(engine::Component& owner, engine::UiEvent<engine::PointerEventData&>& e)
        : inner_(owner, e) {}
    double AddListener(std::function<void(std::shared_ptr<engine::PointerEventData>)> fn);
    void RemoveListener(double id) { inner_.RemoveListener(id); }
    void RemoveAllListeners() { inner_.RemoveAllListeners(); }
    int listenerCount() const { return inner_.listenerCount(); }

  private:
    UiEventHandle<engine::PointerEventData&> inner_;
};

// Registers the event handle classes (UiEvent, UiEventBool, UiEventInt, UiEventFloat,
// UiEventString, UiEventVector2, UiEventPointer).
void BindUiEventClasses(binding::Registry& reg);

}  // namespace Corvane
