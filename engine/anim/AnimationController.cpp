/*
 * Builds a controller from its JSON text and looks up its clips by name. Parse checks the document
 * step by step, fetches each listed clip through the caller's loader and constructs the asset only
 * once everything has passed, so a failure yields null and a message, never a partly filled
 * controller. The clips are held by shared pointer, in file order.
 */
#include "engine/anim/AnimationController.h"

#include <nlohmann/json.hpp>

#include "engine/assets/JsonDepth.h"

namespace engine {

AnimationController::AnimationController(std::string assetPath, std::string bundleName,
                                         std::vector<std::shared_ptr<SampledClip>> clips,
                                         std::string defaultClip)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      clips_(std::move(clips)),
      defaultClip_(std::move(defaultClip)) {}

// Drops only this controller's references; a clip that someone else still holds stays alive.
void AnimationController::ReleaseContents() {
    clips_.clear();
}

std::shared_ptr<SampledClip> AnimationController::Find(std::string_view name) const {
    // With duplicate names the first clip in file order wins.
    for (const auto& clip : clips_) {
        if (clip->name() == name) {
            return clip;
        }
    }
    return nullptr;
}

std::shared_ptr<AnimationController> AnimationController::Parse(std::string_view text,
                                                                std::string assetPath,
                                                                std::string bundleName,
                                                                const ClipLoader& load,
                                                                std::string& error) {
    using nlohmann::json;
    // Checked on the raw text, before the parser builds a tree from it.
    if (JsonNestedDeeperThan(text)) {
        error = "the controller is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return nullptr;
    }
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object() || !doc.contains("clips") || !doc["clips"].is_array()) {
        error = "the controller needs a \"clips\" array";
        return nullptr;
    }
    std::vector<std::shared_ptr<SampledClip>> clips;
    for (const json& name : doc["clips"]) {
        if (!name.is_string()) {
            error = "a clip name is not a string";
            return nullptr;
        }
        auto clip = load(name.get<std::string>());
        if (clip == nullptr) {
            error = "the clip '" + name.get<std::string>() +
                    "' is not an animation clip of this bundle";
            return nullptr;
        }
        clips.push_back(std::move(clip));
    }
    // An empty list is accepted and leaves the default name empty, which Find then looks up like
    // any other name.
    std::string defaultClip = clips.empty() ? std::string() : clips.front()->name();
    if (auto d = doc.find("default"); d != doc.end()) {
        if (!d->is_string()) {
            error = "\"default\" is not a string";
            return nullptr;
        }
        defaultClip = d->get<std::string>();
        bool known = false;
        for (const auto& clip : clips) {
            // Compares with the clips' own names rather than the strings listed in the file. With
            // an empty list, any "default" is therefore refused.
            known = known || clip->name() == defaultClip;
        }
        if (!known) {
            error = "the default clip '" + defaultClip + "' is not one of its clips";
            return nullptr;
        }
    }
    return std::make_shared<AnimationController>(std::move(assetPath), std::move(bundleName),
                                                 std::move(clips), std::move(defaultClip));
}

}  // namespace engine
