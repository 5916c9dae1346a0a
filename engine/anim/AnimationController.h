#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/SampledClip.h"
#include "engine/assets/Asset.h"

namespace engine {

// The clips an animation player can play, in order, with the one it starts with.
class AnimationController : public Asset {
  public:
    static constexpr AssetType kType = AssetType::AnimationController;
    using ClipLoader = std::function<std::shared_ptr<SampledClip>(const std::string& name)>;

    AnimationController(std::string assetPath, std::string bundleName,
                        std::vector<std::shared_ptr<SampledClip>> clips, std::string defaultClip);

    // {"clips": ["<clip of the same bundle>", ...], "default": "<clip name>"}; the clips
    // come from `load`. Null with `error` set when malformed or a clip cannot be had.
    static std::shared_ptr<AnimationController> Parse(std::string_view json, std::string assetPath,
                                                      std::string bundleName,
                                                      const ClipLoader& load, std::string& error);

    const std::vector<std::shared_ptr<SampledClip>>& clips() const { return clips_; }
    // By clip name (the asset's own name, without extension); null when absent.
    std::shared_ptr<SampledClip> Find(std::string_view name) const;
    // The default clip's name: "default" of the file, else the first clip's.
    const std::string& defaultClip() const { return defaultClip_; }

  private:
    void ReleaseContents() override;
    std::vector<std::shared_ptr<SampledClip>> clips_;
    std::string defaultClip_;
};

}  // namespace engine
