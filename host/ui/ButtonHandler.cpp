#include "host/ui/ButtonHandler.h"

#include "engine/core/ComponentRegistry.h"

[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<ButtonHandler>();

void VoidDelegate::Assign(Handler handler) {
    handlers_.clear();
    if (handler) {
        handlers_.push_back(std::make_shared<Handler>(std::move(handler)));
    }
    ++*generation_;
}

void VoidDelegate::Append(Handler handler) {
    if (handler) {
        handlers_.push_back(std::make_shared<Handler>(std::move(handler)));
    }
}

void VoidDelegate::Invoke(engine::Vec2 position) const {
    // A copy, so handlers may append or assign while they run; appended ones wait for the
    // next invocation, and an assignment ends this one.
    const std::vector<std::shared_ptr<Handler>> snapshot = handlers_;
    const std::shared_ptr<std::uint64_t> counter = generation_;
    const std::uint64_t generation = *counter;
    for (const std::shared_ptr<Handler>& h : snapshot) {
        if (*counter != generation) {
            return;
        }
        (*h)(position);
    }
}

ButtonHandler* ButtonHandler::Get(engine::SceneObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    if (auto* handler = object->GetComponent<ButtonHandler>()) {
        return handler;
    }
    return object->AddComponent<ButtonHandler>();
}
