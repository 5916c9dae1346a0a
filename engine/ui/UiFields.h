#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/math/Vector.h"

// Serialized-field helpers for UI components: 2D vectors as [x, y], colours as
// [r, g, b, a] (0..1), enumerations as one of their names. Values of another shape are
// refused (the registry logs the field and keeps its old value).
namespace engine {

inline Vec2 Vec2FromJson(const nlohmann::json& v) {
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
        throw std::invalid_argument("expected an array of two numbers");
    }
    return {v[0].get<float>(), v[1].get<float>()};
}

inline nlohmann::json Vec2ToJson(Vec2 v) {
    return nlohmann::json::array({v.x, v.y});
}

inline Color ColorFromJson(const nlohmann::json& v) {
    if (!v.is_array() || (v.size() != 3 && v.size() != 4)) {
        throw std::invalid_argument("expected a colour of three or four numbers");
    }
    float c[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number()) {
            throw std::invalid_argument("expected a colour of three or four numbers");
        }
        c[i] = v[i].get<float>();
    }
    return {c[0], c[1], c[2], c[3]};
}

inline nlohmann::json ColorToJson(Color c) {
    return nlohmann::json::array({c.r, c.g, c.b, c.a});
}

template <class T>
ComponentField Vec2Field(std::string name, Vec2 T::*member) {
    return Field<T>(
        std::move(name), [member](const T& c) { return Vec2ToJson(c.*member); },
        [member](T& c, const nlohmann::json& v) { c.*member = Vec2FromJson(v); });
}

template <class T>
ComponentField ColorField(std::string name, Color T::*member) {
    return Field<T>(
        std::move(name), [member](const T& c) { return ColorToJson(c.*member); },
        [member](T& c, const nlohmann::json& v) { c.*member = ColorFromJson(v); });
}

// An enumeration stored by name: `names[i]` is the value i.
template <class T, class E>
ComponentField EnumField(std::string name, E T::*member, std::vector<std::string> names) {
    return Field<T>(
        std::move(name),
        [member, names](const T& c) {
            return nlohmann::json(names.at(static_cast<int>(c.*member)));
        },
        [member, names](T& c, const nlohmann::json& v) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (v.is_string() && v.get<std::string>() == names[i]) {
                    c.*member = static_cast<E>(i);
                    return;
                }
            }
            std::string all;
            for (const std::string& n : names) {
                all += (all.empty() ? "" : ", ") + n;
            }
            throw std::invalid_argument("expected one of " + all);
        });
}

}  // namespace engine
