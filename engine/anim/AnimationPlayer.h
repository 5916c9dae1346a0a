#pragma once

#include <memory>
#include <string_view>

#include "engine/anim/AnimationController.h"
#include "engine/anim/SampledClip.h"
#include "engine/core/Component.h"

namespace engine {

// Plays the clips of its controller on its scene object's tree, one at a time, by game
// time. Each frame it advances, samples the clip there, and sends the clip events passed
// on the way to its object as named messages (method, parameter), which reach the
// components that registered that method at the start of the next frame. A looping clip
// wraps; any other holds its last pose and stops at its end.
class AnimationPlayer : public Component {
    CORVANE_COMPONENT("AnimationPlayer")

  public:
    const std::shared_ptr<AnimationController>& controller() const { return controller_; }
    // A new controller stops what is playing.
    void setController(std::shared_ptr<AnimationController> controller);

    // Plays the controller's default clip when the component starts.
    bool playOnStart = true;
    // Clip seconds per second of game time (negative counts as 0).
    float speed = 1;

    // The controller's clip of that name from its start; false (nothing changes) when it
    // has none.
    bool Play(std::string_view clipName);
    void Stop();
    bool isPlaying() const { return playing_; }
    // The clip playing or last played; null before any.
    const std::shared_ptr<SampledClip>& currentClip() const { return clip_; }
    // Seconds into the current clip.
    float time() const { return time_; }

    // Moves playback by `seconds` of clip time: samples there and sends the events passed.
    // The frame hook calls it with the frame's duration × speed.
    void Advance(float seconds);

    void OnStart() override;
    void OnFrame() override;

  private:
    void SendEvents(float from, float to, bool includeEnd);

    std::shared_ptr<AnimationController> controller_;
    std::shared_ptr<SampledClip> clip_;
    float time_ = 0;
    bool playing_ = false;
};

}  // namespace engine
