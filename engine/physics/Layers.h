#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

// The names of the 32 object layers (SceneObject::layer()). Layer 0 is "Default", 5 is
// "UI" and 8 is "3D", the layer the host's 3D picking casts against; the rest are
// unnamed until defined.
class Layers {
  public:
    static constexpr int kCount = 32;

    // The index of the named layer, or -1 when no layer has that name.
    static int NameToLayer(std::string_view name);
    // The layer's name; "" for unnamed or out-of-range indexes.
    static std::string LayerToName(int layer);
    // Names a layer (an empty name clears it). False for an index out of range or a name
    // another layer already has.
    static bool Define(int layer, std::string name);
    // The bit mask of the named layers; unknown names add nothing.
    static std::uint32_t GetMask(std::initializer_list<std::string_view> names);
    // Back to the built-in names.
    static void Reset();
};

}  // namespace engine
