#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"

namespace engine {

class SceneObject;

// The scene objects and components of an object tree that was copied, each original with
// its copy: what a copied component's links are remapped through.
class CopyMap {
  public:
    void Add(const Object* original, Object* copy) { copies_[original] = copy; }
    // The copy of `original` when it belongs to the copied tree; `original` itself when it
    // lies outside (and null for null).
    template <class T>
    T* Map(T* original) const {
        if (original == nullptr) {
            return nullptr;
        }
        auto it = copies_.find(static_cast<const Object*>(original));
        return it == copies_.end() ? original : dynamic_cast<T*>(it->second);
    }

  private:
    std::unordered_map<const Object*, Object*> copies_;
};

// One serialized field of a component type, read and written as a JSON value. `check`,
// when set, tells without an instance whether a value has the field's shape (it throws
// std::exception with the reason when not), so templates can be refused when they load.
//
// `copy`, when set, carries what the JSON value cannot when a live object tree is copied:
// called with each original component and its copy (both of the field's type) once the
// whole copy exists, it points the copy's links at the copies of the objects and
// components they name inside the tree, and leaves links to anything outside as they are.
struct ComponentField {
    std::string name;
    std::function<nlohmann::json(const Component&)> get;
    std::function<void(Component&, const nlohmann::json&)> set;
    std::function<void(const nlohmann::json&)> check = {};
    std::function<void(const Component& from, Component& to, const CopyMap& copies)> copy = {};
};

// A field that also carries a link into copies (see ComponentField::copy).
template <class T>
ComponentField CopiedLink(ComponentField field,
                          std::function<void(const T& from, T& to, const CopyMap& copies)> copy) {
    field.copy = [copy = std::move(copy)](const Component& from, Component& to,
                                          const CopyMap& copies) {
        copy(static_cast<const T&>(from), static_cast<T&>(to), copies);
    };
    return field;
}

// A field with its own shape check (see ComponentField::check).
inline ComponentField Checked(ComponentField field,
                              std::function<void(const nlohmann::json&)> check) {
    field.check = std::move(check);
    return field;
}

// `v` as a V. A number bound for an integer type must lie in the type's range (a
// signed one's for whole numbers, any integer type's for numbers with a fraction or
// exponent), so a stored 1e300 is refused instead of being narrowed to whatever the
// conversion leaves; other mismatches throw as nlohmann::json::get does.
template <class V>
V FieldValue(const nlohmann::json& v) {
    if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
        constexpr double low = static_cast<double>(std::numeric_limits<V>::min());
        constexpr double past = static_cast<double>(std::numeric_limits<V>::max()) + 1.0;
        bool inside = true;
        if (v.is_number_float()) {
            const double d = v.get<double>();
            inside = d >= low && d < past;
        } else if constexpr (std::is_signed_v<V>) {
            if (v.is_number_unsigned()) {
                inside = v.get<std::uint64_t>() <=
                         static_cast<std::uint64_t>(std::numeric_limits<V>::max());
            } else if (v.is_number_integer()) {
                const std::int64_t n = v.get<std::int64_t>();
                inside = n >= static_cast<std::int64_t>(std::numeric_limits<V>::min()) &&
                         n <= static_cast<std::int64_t>(std::numeric_limits<V>::max());
            }
        }
        if (!inside) {
            throw std::out_of_range("expected a whole number from " +
                                    std::to_string(std::numeric_limits<V>::min()) + " to " +
                                    std::to_string(std::numeric_limits<V>::max()));
        }
    }
    return v.get<V>();
}

// A field bound to a data member: Field("m_Channel", &Main::m_Channel).
template <class T, class V>
ComponentField Field(std::string name, V T::*member) {
    return ComponentField{
        std::move(name),
        [member](const Component& c) { return nlohmann::json(static_cast<const T&>(c).*member); },
        [member](Component& c, const nlohmann::json& v) {
            static_cast<T&>(c).*member = FieldValue<V>(v);
        },
        [](const nlohmann::json& v) { (void)FieldValue<V>(v); }};
}

// A field with its own getter and setter.
template <class T, class G, class S>
requires std::invocable<G, const T&> && std::invocable<S, T&, const nlohmann::json&> ComponentField
Field(std::string name, G getter, S setter) {
    return ComponentField{
        std::move(name),
        [getter](const Component& c) { return nlohmann::json(getter(static_cast<const T&>(c))); },
        [setter](Component& c, const nlohmann::json& v) { setter(static_cast<T&>(c), v); }};
}

// The component types that can be created by name (object templates, scripts), each
// declared once with its factory and its serialized fields.
class ComponentRegistry {
  public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    // Registers T under `typeName`. A name registered twice keeps its first registration
    // (returns false with a warning).
    template <class T>
    static bool Register(std::string typeName, std::vector<ComponentField> fields = {}) {
        static_assert(std::is_base_of_v<Component, T> && std::is_default_constructible_v<T>);
        return RegisterFactory(
            std::move(typeName), [] { return std::unique_ptr<Component>(Component::Make<T>()); },
            std::move(fields));
    }
    // Registers T under T::kTypeName (see CORVANE_COMPONENT).
    template <class T>
    static bool Register(std::vector<ComponentField> fields = {}) {
        return Register<T>(T::kTypeName, std::move(fields));
    }
    static bool RegisterFactory(std::string typeName, Factory factory,
                                std::vector<ComponentField> fields);

    static bool IsRegistered(std::string_view typeName);
    static std::vector<std::string> TypeNames();

    // Adds a new component of the type to `object` (creation hook included); null with a
    // warning when the type is unknown or `object` is null.
    static Component* Create(const std::string& typeName, SceneObject* object);
    static Component* Create(const std::string& typeName, SceneObject* object,
                             const nlohmann::json& fields);

    // The declared fields of a type (empty for unknown types).
    static const std::vector<ComponentField>& Fields(std::string_view typeName);

    // All declared fields of `component` as a JSON object.
    static nlohmann::json ReadFields(const Component& component);
    // Applies the members of `values` that name declared fields; a value of the wrong
    // shape or an unknown field name is logged and skipped.
    static void WriteFields(Component& component, const nlohmann::json& values);
    // The same with the fields of `typeName`, a type `component` is or derives from.
    static void WriteFields(Component& component, const std::string& typeName,
                            const nlohmann::json& values);

  private:
    friend class SceneObject;
    static std::unique_ptr<Component> Make(const std::string& typeName);
};

}  // namespace engine

// Registers a component type at static initialisation, in a .cpp file:
//   CORVANE_REGISTER_COMPONENT(Main, engine::Field("m_Channel", &Main::m_Channel))
// Objects in a static library are linked only when something refers to them, so a type
// that is only ever created by name should also be registered from an explicit
// registration function called at start-up.
#define CORVANE_REGISTER_COMPONENT_CAT2(a, b) a##b
#define CORVANE_REGISTER_COMPONENT_CAT(a, b) CORVANE_REGISTER_COMPONENT_CAT2(a, b)
#define CORVANE_REGISTER_COMPONENT(TYPE, ...)                                                   \
    [[maybe_unused]] static const bool CORVANE_REGISTER_COMPONENT_CAT(kRegistered_, __LINE__) = \
        ::engine::ComponentRegistry::Register<TYPE>({__VA_ARGS__})
