#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/Curve.h"
#include "engine/assets/Asset.h"

namespace engine {

class SceneObject;

// A sampled animation clip: keyframed curves, each driving one number of an object of
// the animated tree (its position, rotation or scale along an axis, or a channel of its
// colour), and events that call a named method on an object's components at a clip time.
// Sampling at a time sets every driven number to its curve's value there.
class SampledClip : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Animation;

    // What a curve drives: the local position, rotation or scale (axis 0..2), or channel 0..3
    // (r, g, b, a) of the first component with a serialized "color" field.
    enum class Channel { Position, Rotation, Scale, Color };
    struct Binding {
        std::string path;  // child path from the animated object; "" is the object itself
        Channel channel = Channel::Position;
        int index = 0;
        Curve curve;
    };
    struct Event {
        float time = 0;
        std::string method;
        std::optional<std::string> parameter;
    };

    SampledClip(std::string assetPath, std::string bundleName, std::vector<Binding> bindings,
                std::vector<Event> events, float length, bool loop);

    // The clip's JSON form (see docs/anim.md); null with `error` set when it is malformed.
    static std::shared_ptr<SampledClip> Parse(std::string_view json, std::string assetPath,
                                              std::string bundleName, std::string& error);

    // Seconds; the explicit length, else the last key's or event's time.
    float length() const { return length_; }
    bool loop() const { return loop_; }
    const std::vector<Binding>& bindings() const { return bindings_; }
    // Sorted by time.
    const std::vector<Event>& events() const { return events_; }

    // Moves the tree under `root` to the pose at `time` (clamped to 0..length). Missing
    // objects are skipped; an object without a Transform gets one.
    void Sample(SceneObject* root, float time) const;

  private:
    void ReleaseContents() override;
    std::vector<Binding> bindings_;
    std::vector<Event> events_;
    float length_;
    bool loop_;
};

}  // namespace engine
