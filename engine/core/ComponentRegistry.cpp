/*
 * Keeps one table from type names to factories and serialized fields, and uses it to build
 * components and to move their field values to and from JSON. Create gets the component from Make
 * and hands it to the scene object's Attach, with the values applied in a callback. ReadFields and
 * WriteFields use the same declarations on an existing component. A shared mutex guards the table,
 * but it is released before a factory, getter or setter runs.
 */
#include "engine/core/ComponentRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace engine {
namespace {

struct Entry {
    ComponentRegistry::Factory factory;
    std::vector<ComponentField> fields;
};

// Types are registered on any thread (most at start-up) and never removed, so an entry
// stays where it is once made; lookups share the lock, registrations take it alone.
std::map<std::string, Entry, std::less<>>& Types() {
    // Made on the first call, so types registered during static initialisation of another source
    // file find it ready.
    static std::map<std::string, Entry, std::less<>> types;
    return types;
}
std::shared_mutex& TypesLock() {
    static std::shared_mutex lock;
    return lock;
}

// Goes by the given values, not the declared fields, so a field missing from the JSON keeps what
// it had. One bad value does not stop the keys after it.
void Apply(const std::string& typeName, const std::vector<ComponentField>& fields, Component& c,
           const nlohmann::json& values) {
    if (!values.is_object()) {
        log::Warning("Field values for component " + typeName + " must be a JSON object");
        return;
    }
    for (const auto& [key, value] : values.items()) {
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const ComponentField& f) { return f.name == key; });
        if (it == fields.end()) {
            log::Warning("Component " + typeName + " has no serialized field '" + key + "'");
            continue;
        }
        try {
            // An int8_t member bound with Field and given 300 throws out_of_range in FieldValue
            // before the assignment, so it keeps its old value.
            it->set(c, value);
        } catch (const std::exception& e) {
            log::Warning("Cannot set field " + typeName + "." + key + " from " + value.dump() +
                         ": " + e.what());
        }
    }
}

}  // namespace

bool ComponentRegistry::RegisterFactory(std::string typeName, Factory factory,
                                        std::vector<ComponentField> fields) {
    auto& types = Types();
    if (typeName.empty() || !factory) {
        log::Warning("A component type needs a name and a factory");
        return false;
    }
    std::unique_lock lock(TypesLock());
    // The check and the insertion share one exclusive lock, so of two threads registering the same
    // name only one gets true.
    if (types.count(typeName) != 0) {
        lock.unlock();
        log::Warning("Component type '" + typeName + "' is already registered");
        return false;
    }
    types.emplace(std::move(typeName), Entry{std::move(factory), std::move(fields)});
    return true;
}

bool ComponentRegistry::IsRegistered(std::string_view typeName) {
    std::shared_lock lock(TypesLock());
    return Types().find(typeName) != Types().end();
}

std::vector<std::string> ComponentRegistry::TypeNames() {
    std::vector<std::string> out;
    std::shared_lock lock(TypesLock());
    for (const auto& [name, entry] : Types()) {
        out.push_back(name);
    }
    return out;
}

std::unique_ptr<Component> ComponentRegistry::Make(const std::string& typeName) {
    std::shared_lock lock(TypesLock());
    auto it = Types().find(typeName);
    if (it == Types().end()) {
        lock.unlock();
        log::Warning("Unknown component type '" + typeName + "'");
        return nullptr;
    }
    const Factory& factory = it->second.factory;  // stays where it is
    // Released before the call, since a factory may use the registry and locking a shared_mutex
    // twice on one thread is undefined.
    lock.unlock();
    std::unique_ptr<Component> c = factory();
    // A mismatch is reported but the component is still returned. ReadFields looks fields up by
    // TypeName(), so a type registered as "Lamp" that reports "Light" is read with the fields of
    // "Light", or none.
    if (c && typeName != c->TypeName()) {
        log::Warning("Component type '" + typeName + "' reports the type name '" + c->TypeName() +
                     "'");
    }
    return c;
}

Component* ComponentRegistry::Create(const std::string& typeName, SceneObject* object) {
    if (object == nullptr) {
        log::Warning("Cannot add component " + typeName + " to a null scene object");
        return nullptr;
    }
    std::unique_ptr<Component> c = Make(typeName);
    return c ? object->Attach(std::move(c), {}) : nullptr;
}

Component* ComponentRegistry::Create(const std::string& typeName, SceneObject* object,
                                     const nlohmann::json& fields) {
    if (object == nullptr) {
        log::Warning("Cannot add component " + typeName + " to a null scene object");
        return nullptr;
    }
    std::unique_ptr<Component> c = Make(typeName);
    if (!c) {
        return nullptr;
    }
    const std::vector<ComponentField>& declared = Fields(typeName);
    // The callback borrows typeName and fields by reference, so Attach must run it before
    // returning.
    return object->Attach(std::move(c),
                          [&](Component& added) { Apply(typeName, declared, added, fields); });
}

const std::vector<ComponentField>& ComponentRegistry::Fields(std::string_view typeName) {
    static const std::vector<ComponentField> none;
    std::shared_lock lock(TypesLock());
    auto it = Types().find(typeName);
    // The reference stays valid after the lock is released, because entries are neither removed
    // nor changed; unknown names share one empty list.
    return it != Types().end() ? it->second.fields : none;
}

nlohmann::json ComponentRegistry::ReadFields(const Component& component) {
    nlohmann::json out = nlohmann::json::object();
    for (const ComponentField& f : Fields(component.TypeName())) {
        out[f.name] = f.get(component);
    }
    return out;
}

void ComponentRegistry::WriteFields(Component& component, const nlohmann::json& values) {
    Apply(component.TypeName(), Fields(component.TypeName()), component, values);
}

// The setters made by Field cast without a check, so the component must really be of the named
// type or derive from it.
void ComponentRegistry::WriteFields(Component& component, const std::string& typeName,
                                    const nlohmann::json& values) {
    Apply(typeName, Fields(typeName), component, values);
}

}  // namespace engine
