#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/math/Vector.h"

// Serialized vector fields: a Vec3 member reads and writes as a JSON array of three
// numbers; any other shape is refused (the registry logs it and keeps the old value).
namespace engine {

inline Vec3 Vec3FromJson(const nlohmann::json& v) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() ||
        !v[2].is_number()) {
        throw std::invalid_argument("expected an array of three numbers");
    }
    return {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

inline nlohmann::json Vec3ToJson(Vec3 v) {
    return nlohmann::json::array({v.x, v.y, v.z});
}

template <class T>
ComponentField Vec3Field(std::string name, Vec3 T::*member) {
    return Field<T>(
        std::move(name), [member](const T& c) { return Vec3ToJson(c.*member); },
        [member](T& c, const nlohmann::json& v) { c.*member = Vec3FromJson(v); });
}

}  // namespace engine
