/*
 * Reads and writes a component's colour as JSON through the field registered as "color" for its
 * type name. The read, the write and the search over an object's components rest on the same
 * lookup, so a component without that field is simply passed over. A write fetches the field's
 * current value first, to learn which JSON shape to hand back.
 */
#include "engine/anim/ColorField.h"

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace engine {

namespace {

constexpr const char* kKeys[] = {"r", "g", "b", "a"};

}  // namespace

const ComponentField* ColorFieldOf(const Component& component) {
    for (const ComponentField& f : ComponentRegistry::Fields(component.TypeName())) {
        if (f.name == "color") {
            return &f;
        }
    }
    return nullptr;
}

std::optional<Color> ReadColor(const Component& component) {
    const ComponentField* field = ColorFieldOf(component);
    if (field == nullptr) {
        return std::nullopt;
    }
    const nlohmann::json v = field->get(component);
    // Parts that are absent or not numbers keep these defaults, so [1, 0.5] reads as (1, 0.5, 0,
    // 1).
    float c[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        const nlohmann::json* part = nullptr;
        if (v.is_array() && static_cast<int>(v.size()) > i) {
            part = &v[static_cast<size_t>(i)];
        } else if (v.is_object() && v.contains(kKeys[i])) {
            part = &v[kKeys[i]];
        }
        if (part != nullptr && part->is_number()) {
            c[i] = part->get<float>();
        }
    }
    return Color{c[0], c[1], c[2], c[3]};
}

bool WriteColor(Component& component, Color color) {
    const ComponentField* field = ColorFieldOf(component);
    if (field == nullptr) {
        return false;
    }
    // An object stays an object; any other value is replaced by a four-part array, so [r, g, b]
    // gains an alpha.
    const nlohmann::json old = field->get(component);
    if (old.is_object()) {
        field->set(component, {{"r", color.r}, {"g", color.g}, {"b", color.b}, {"a", color.a}});
    } else {
        field->set(component, nlohmann::json::array({color.r, color.g, color.b, color.a}));
    }
    return true;
}

Component* FindColorHolder(SceneObject* object) {
    for (Component* c : object->components()) {
        if (ColorFieldOf(*c) != nullptr) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace engine
