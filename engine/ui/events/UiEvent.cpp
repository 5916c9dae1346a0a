/*
 * Listener lists from template JSON become ConfiguredListener values, which UiEvent::Invoke later
 * fires one by one and which are retargeted when an object tree is copied. The shape rules can be
 * checked alone, without resolving a target; building the list applies them again and also
 * requires each target to resolve.
 */
#include "engine/ui/events/UiEvent.h"

#include <stdexcept>

#include "engine/assets/Instantiate.h"

namespace engine {

bool CallConfiguredListener(const ConfiguredListener& listener) {
    SceneObject* target = listener.target.Get();
    if (target == nullptr) {
        return false;
    }
    for (Component* c : target->components()) {
        // Liveness is tested just before each call, so a component that is no longer alive by its
        // turn is passed over.
        if (c->IsAlive()) {
            c->CallMessageHandler(listener.method, listener.argument);
        }
    }
    // True says only that the target existed, even if no component handled the method.
    return true;
}

std::vector<ConfiguredListener> CopyConfiguredListeners(
    const std::vector<ConfiguredListener>& listeners, const CopyMap& copies) {
    std::vector<ConfiguredListener> out = listeners;
    for (ConfiguredListener& l : out) {
        l.target = Ref<SceneObject>(copies.Map(l.target.Get()));
    }
    return out;
}

void CheckListenerList(const nlohmann::json& value) {
    if (!value.is_array()) {
        throw std::invalid_argument("expected an array of listeners");
    }
    for (const nlohmann::json& l : value) {
        auto method = l.is_object() ? l.find("method") : l.end();
        // The order of these tests matters: method may be dereferenced only once it is known not
        // to be end().
        if (!l.is_object() || method == l.end() || !method->is_string() || !l.contains("target")) {
            throw std::invalid_argument("a listener needs a \"target\" and a \"method\" name");
        }
        if (auto arg = l.find("argument"); arg != l.end() && !arg->is_string()) {
            throw std::invalid_argument("a listener's \"argument\" must be a string");
        }
    }
}

std::vector<ConfiguredListener> ConfiguredListenersFromJson(const nlohmann::json& value) {
    CheckListenerList(value);
    if (!value.is_array()) {
        throw std::invalid_argument("expected an array of listeners");
    }
    // A throw below discards the whole list, and ListenerField assigns only a returned one, so the
    // widget keeps its earlier listeners.
    std::vector<ConfiguredListener> out;
    for (const nlohmann::json& l : value) {
        auto method = l.is_object() ? l.find("method") : l.end();
        if (!l.is_object() || method == l.end() || !method->is_string() || !l.contains("target")) {
            throw std::invalid_argument("a listener needs a \"target\" and a \"method\" name");
        }
        SceneObject* target = ResolveObject(l["target"]);
        if (target == nullptr) {
            throw std::invalid_argument("the listener's target object is not in the template");
        }
        ConfiguredListener c{Ref<SceneObject>(target), method->get<std::string>(), std::nullopt};
        // Without the key the argument stays nullopt, which is distinct from an empty string.
        if (auto arg = l.find("argument"); arg != l.end()) {
            if (!arg->is_string()) {
                throw std::invalid_argument("a listener's \"argument\" must be a string");
            }
            c.argument = arg->get<std::string>();
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace engine
