/*
 * Converts asset types to their stored names and back by scanning one shared table, so the two
 * directions agree.
 */
#include "engine/assets/AssetType.h"

#include <array>
#include <utility>

namespace engine {

namespace {

// A new type needs a row and a larger size; a size raised alone would leave a row pairing Template
// with an empty name.
constexpr std::array<std::pair<AssetType, std::string_view>, 10> kNames{{
    {AssetType::Template, "template"},
    {AssetType::Text, "text"},
    {AssetType::Texture, "texture"},
    {AssetType::Sprite, "sprite"},
    {AssetType::Audio, "audio"},
    {AssetType::Font, "font"},
    {AssetType::Scene, "scene"},
    {AssetType::Manifest, "manifest"},
    {AssetType::Animation, "animation"},
    {AssetType::AnimationController, "controller"},
}};

}  // namespace

std::string_view AssetTypeName(AssetType type) {
    for (const auto& [t, name] : kNames) {
        if (t == type) {
            return name;
        }
    }
    // Parsing does not accept this text back.
    return "unknown";
}

std::optional<AssetType> ParseAssetType(std::string_view name) {
    for (const auto& [t, n] : kNames) {
        if (n == name) {
            return t;
        }
    }
    return std::nullopt;
}

}  // namespace engine
