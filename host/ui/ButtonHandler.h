#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/math/Vector.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/EventTrigger.h"

// A multicast handler of a pointer position. Handlers run in the order they were
// appended. Assigning replaces the contents; an invocation in progress then stops before
// the handlers that were replaced, so nothing that was taken out is called afterwards.
class VoidDelegate {
  public:
    using Handler = std::function<void(engine::Vec2)>;

    void Assign(Handler handler);
    void Append(Handler handler);
    void Clear() { Assign({}); }
    bool empty() const { return handlers_.empty(); }
    std::size_t size() const { return handlers_.size(); }
    void Invoke(engine::Vec2 position) const;

  private:
    std::vector<std::shared_ptr<Handler>> handlers_;
    // Bumped by every assignment; shared so that an invocation can still read it when a
    // handler destroyed the slot's owner.
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

// Relays an object's pointer events to five handler slots, each called with the
// pointer's current position in screen pixels. One per object, shared by every user
// (Get). The five relayed kinds do not run the trigger's own entries; its other kinds
// (click, begin and end of drag, scroll) behave as on any event trigger.
class ButtonHandler : public engine::EventTrigger {
    CORVANE_COMPONENT("ButtonHandler")

  public:
    VoidDelegate onDown;
    VoidDelegate onMove;
    VoidDelegate onEnter;
    VoidDelegate onExit;
    VoidDelegate onUp;

    // The object's handler, added when it has none; null for a null object.
    static ButtonHandler* Get(engine::SceneObject* object);

    void OnDrag(engine::PointerEventData& e) override { Relay(onMove, e); }
    void OnPointerDown(engine::PointerEventData& e) override { Relay(onDown, e); }
    void OnPointerEnter(engine::PointerEventData& e) override { Relay(onEnter, e); }
    void OnPointerExit(engine::PointerEventData& e) override { Relay(onExit, e); }
    void OnPointerUp(engine::PointerEventData& e) override { Relay(onUp, e); }

    // Hands `e` to the next object under the pointer: hit-tests the event's position
    // again and runs `fn` on the components of type H of the first hit object that is
    // not the one the event hit, then stops.
    template <class H>
    static void PassEvent(engine::PointerEventData& e, void (H::*fn)(engine::PointerEventData&));

  private:
    static void Relay(const VoidDelegate& slot, engine::PointerEventData& e) {
        if (!slot.empty()) {
            slot.Invoke(e.position);
        }
    }
};

template <class H>
void ButtonHandler::PassEvent(engine::PointerEventData& e,
                              void (H::*fn)(engine::PointerEventData&)) {
    engine::EventSystem* system = engine::EventSystem::current();
    if (system == nullptr) {
        return;
    }
    const engine::SceneObject* current = e.hit.Get();
    for (engine::SceneObject* hit : system->HitTestAll(e.position)) {
        if (hit == current) {
            continue;
        }
        engine::Ref<engine::SceneObject> target(hit);
        for (H* handler : hit->GetComponents<H>()) {
            if (!target) {
                break;
            }
            (handler->*fn)(e);
        }
        return;
    }
}
