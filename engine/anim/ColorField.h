#pragma once

#include <optional>

#include "engine/core/ComponentRegistry.h"
#include "engine/math/Vector.h"

namespace engine {

class Component;
class SceneObject;

// The colour of a component, reached through its serialized "color" field (an array
// [r, g, b] or [r, g, b, a], or an object with "r", "g", "b", "a"). Animation clips and
// colour tweens use it, so they colour any component that declares a colour (UI graphics,
// text labels) without knowing its type.
const ComponentField* ColorFieldOf(const Component& component);
std::optional<Color> ReadColor(const Component& component);
// False (nothing changes) when the component has no colour field.
bool WriteColor(Component& component, Color color);
// The first component of `object` with a colour field, or null.
Component* FindColorHolder(SceneObject* object);

}  // namespace engine
