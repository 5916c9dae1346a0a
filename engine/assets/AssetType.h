#pragma once

#include <optional>
#include <string_view>

namespace engine {

// The kinds of asset a bundle holds. The names are what a bundle index stores.
enum class AssetType {
    Template,             // "template": an object template (scene-object tree)
    Text,                 // "text": raw bytes (script sources, data files)
    Texture,              // "texture": a PNG image
    Sprite,               // "sprite": a rectangle over a texture of the same bundle
    Audio,                // "audio": a WAV, Ogg Vorbis or MP3 clip
    Font,                 // "font": a TrueType/OpenType font
    Scene,                // "scene": a scene of a streamed-scene bundle
    Manifest,             // "manifest": the bundle manifest
    Animation,            // "animation": a sampled animation clip
    AnimationController,  // "controller": the clips an animation player holds
};

std::string_view AssetTypeName(AssetType type);
std::optional<AssetType> ParseAssetType(std::string_view name);

}  // namespace engine
