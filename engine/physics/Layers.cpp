/*
 * Maps layer names to indexes and bit masks through one table shared by the whole process.
 * Lookups, Define and Reset all work on that table, which starts out as a copy of the built-in
 * names.
 */
#include "engine/physics/Layers.h"

#include <array>

namespace engine {
namespace {

std::array<std::string, Layers::kCount> Defaults() {
    std::array<std::string, Layers::kCount> names;
    names[0] = "Default";
    names[5] = "UI";
    names[8] = "3D";
    return names;
}

std::array<std::string, Layers::kCount>& Names() {
    static std::array<std::string, Layers::kCount> names = Defaults();
    return names;
}

}  // namespace

int Layers::NameToLayer(std::string_view name) {
    // Unnamed layers hold empty strings, so without this check an empty name would match layer 1.
    if (name.empty()) {
        return -1;
    }
    const auto& names = Names();
    for (int i = 0; i < kCount; ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return -1;
}

std::string Layers::LayerToName(int layer) {
    return layer >= 0 && layer < kCount ? Names()[layer] : std::string();
}

bool Layers::Define(int layer, std::string name) {
    if (layer < 0 || layer >= kCount) {
        return false;
    }
    // An empty name finds no layer and passes, which is how a name is cleared. Giving a layer the
    // name it already has also succeeds.
    const int existing = NameToLayer(name);
    if (existing >= 0 && existing != layer) {
        return false;
    }
    Names()[layer] = std::move(name);
    return true;
}

std::uint32_t Layers::GetMask(std::initializer_list<std::string_view> names) {
    std::uint32_t mask = 0;
    for (std::string_view name : names) {
        if (int layer = NameToLayer(name); layer >= 0) {
            // "UI" and "3D" give 32 + 256 = 288. The shift is unsigned so that layer 31 fits.
            mask |= std::uint32_t{1} << layer;
        }
    }
    return mask;
}

void Layers::Reset() {
    Names() = Defaults();
}

}  // namespace engine
