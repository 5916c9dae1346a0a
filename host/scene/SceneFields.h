#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/math/VectorInt.h"

// Serialized fields of the scene helpers' components: whole-number vectors as [x, y],
// object templates as {"$asset": ...} references, scene objects and their components as
// {"$object": path} references (null clears). A value of another shape is refused (the
// registry logs it and keeps the old value).
namespace Corvane::fields {

inline engine::Vec2Int Vec2IntFromJson(const nlohmann::json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer()) {
        throw std::invalid_argument("expected an array of two whole numbers");
    }
    return {v[0].get<int>(), v[1].get<int>()};
}

template <class T>
engine::ComponentField Vec2Int(std::string name, engine::Vec2Int T::*member) {
    return engine::Field<T>(
        std::move(name),
        [member](const T& c) {
            return nlohmann::json::array({(c.*member).x, (c.*member).y});
        },
        [member](T& c, const nlohmann::json& v) { c.*member = Vec2IntFromJson(v); });
}

inline std::shared_ptr<engine::ObjectTemplate> TemplateFromJson(const nlohmann::json& v) {
    if (v.is_null()) {
        return nullptr;
    }
    auto t = std::dynamic_pointer_cast<engine::ObjectTemplate>(engine::ResolveAsset(v));
    if (t == nullptr) {
        throw std::invalid_argument("not an object template of an open bundle");
    }
    return t;
}

inline nlohmann::json AssetToJson(const std::shared_ptr<engine::Asset>& a) {
    return a != nullptr
               ? nlohmann::json{{"$asset", {{"bundle", a->bundleName()}, {"name", a->assetPath()}}}}
               : nlohmann::json();
}

template <class T>
engine::ComponentField Template(std::string name,
                                std::shared_ptr<engine::ObjectTemplate> T::*member) {
    return engine::Field<T>(
        std::move(name), [member](const T& c) { return AssetToJson(c.*member); },
        [member](T& c, const nlohmann::json& v) { c.*member = TemplateFromJson(v); });
}

// A component of type C on the referenced object of the tree being built.
template <class C>
C* ComponentFromJson(const nlohmann::json& v) {
    if (v.is_null()) {
        return nullptr;
    }
    engine::SceneObject* object = engine::ResolveObject(v);
    C* component = object != nullptr ? object->GetComponent<C>() : nullptr;
    if (component == nullptr) {
        throw std::invalid_argument(std::string("not an object of this tree with a ") +
                                    C::kTypeName);
    }
    return component;
}

// References are written back as the referenced object's name (informative only). A copy
// of a live tree links to the copy of the target inside the tree, the same one outside.
template <class T, class C>
engine::ComponentField ComponentRef(std::string name, engine::Ref<C> T::*member) {
    return engine::CopiedLink<T>(engine::Field<T>(
                                     std::move(name),
                                     [member](const T& c) {
                                         const C* target = (c.*member).Get();
                                         return target != nullptr ? nlohmann::json(target->name())
                                                                  : nlohmann::json();
                                     },
                                     [member](T& c, const nlohmann::json& v) {
                                         c.*member = engine::Ref<C>(ComponentFromJson<C>(v));
                                     }),
                                 [member](const T& from, T& to, const engine::CopyMap& copies) {
                                     to.*member = engine::Ref<C>(copies.Map((from.*member).Get()));
                                 });
}

}  // namespace Corvane::fields
