#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace engine {

// A listener set up in an object template: a method, by name, of a component on a
// target object (a registered named-message handler), with an optional fixed string
// argument.
struct ConfiguredListener {
    Ref<SceneObject> target;
    std::string method;
    std::optional<std::string> argument;
};

// Calls the configured listener now: every component on the target that registered a
// handler under the method receives the argument. False when the target is gone.
bool CallConfiguredListener(const ConfiguredListener& listener);
// Reads a template's listener list: [{"target": {"$object": path}, "method": name,
// "argument": string}, ...]. Throws std::invalid_argument on another shape.
std::vector<ConfiguredListener> ConfiguredListenersFromJson(const nlohmann::json& value);
// The same rules without building anything (a template's shape check).
void CheckListenerList(const nlohmann::json& value);

// The configured listeners of a copy: the same methods and arguments, on the copies of
// their targets inside the copied tree and on the same targets outside it.
std::vector<ConfiguredListener> CopyConfiguredListeners(
    const std::vector<ConfiguredListener>& listeners, const CopyMap& copies);

// A widget's event (click, value changed, end of editing). Configured listeners come from
// templates and stay; run-time listeners are added by code and scripts.
// RemoveAllListeners removes only the run-time ones. Invoking runs the configured
// listeners first, then the run-time ones in the order they were added; listeners added
// or removed during an invocation take effect from the next one. A listener that throws is
// logged and the rest still run.
template <class... Args>
class UiEvent {
  public:
    using Listener = std::function<void(Args...)>;

    std::uint64_t AddListener(Listener listener) {
        listeners_.push_back({++lastId_, std::make_shared<Listener>(std::move(listener))});
        return lastId_;
    }
    void RemoveListener(std::uint64_t id) {
        std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }

    std::vector<ConfiguredListener>& configured() { return configured_; }
    const std::vector<ConfiguredListener>& configured() const { return configured_; }

    void Invoke(Args... args) const {
        const std::vector<ConfiguredListener> configured = configured_;
        for (const ConfiguredListener& c : configured) {
            CallConfiguredListener(c);
        }
        const std::vector<Entry> snapshot = listeners_;
        for (const Entry& e : snapshot) {
            // A failing listener (a script error, say) is logged; the others still run.
            try {
                (*e.fn)(args...);
            } catch (const std::exception& error) {
                log::Error(std::string("A UI event listener failed: ") + error.what());
            }
        }
    }

  private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Listener> fn;
    };
    std::vector<ConfiguredListener> configured_;
    std::vector<Entry> listeners_;
    std::uint64_t lastId_ = 0;
};

// The serialized field of a widget event's configured listeners (a listener list, see
// ConfiguredListenersFromJson; read back empty). Copies of a live tree get the
// original's configured listeners (CopyConfiguredListeners); run-time ones stay behind.
template <class T, class... Args>
ComponentField ListenerField(std::string name, UiEvent<Args...> T::*event) {
    ComponentField field =
        Checked(Field<T>(
                    std::move(name), [](const T&) { return nlohmann::json::array(); },
                    [event](T& c, const nlohmann::json& v) {
                        (c.*event).configured() = ConfiguredListenersFromJson(v);
                    }),
                CheckListenerList);
    return CopiedLink<T>(std::move(field), [event](const T& from, T& to, const CopyMap& copies) {
        (to.*event).configured() = CopyConfiguredListeners((from.*event).configured(), copies);
    });
}

}  // namespace engine
