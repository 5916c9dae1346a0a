/*
 * Plays one clip of a controller on the component's scene object. Play picks the clip and shows
 * its first pose; after that each frame's Advance moves the time on, sends the events passed on
 * the way and samples the new pose. The controller is saved as an asset reference and resolved
 * again on load.
 */
#include "engine/anim/AnimationPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"

namespace engine {

CORVANE_REGISTER_COMPONENT(
    AnimationPlayer,
    Field<AnimationPlayer>(
        "controller",
        [](const AnimationPlayer& p) -> nlohmann::json {
            const auto& c = p.controller();
            // A missing or released controller is saved as null, which the reader below takes as
            // "no controller".
            if (c == nullptr || !c->IsAlive()) {
                return nullptr;
            }
            return {
                {"$asset",
                 {{"name", c->assetPath()}, {"bundle", c->bundleName()}, {"type", "controller"}}}};
        },
        [](AnimationPlayer& p, const nlohmann::json& v) {
            if (v.is_null()) {
                p.setController(nullptr);
                return;
            }
            auto c = std::dynamic_pointer_cast<AnimationController>(ResolveAsset(v));
            // An asset of another type also ends up null here, through the cast.
            if (c == nullptr) {
                throw std::invalid_argument("names no animation controller of an open bundle");
            }
            p.setController(std::move(c));
        }),
    Field("playOnStart", &AnimationPlayer::playOnStart), Field("speed", &AnimationPlayer::speed));

namespace {
// A clip much shorter than a frame could wrap without end at a high speed: events are sent
// for at most this many passes per step.
constexpr int kMaxWrapsPerStep = 64;
}  // namespace

void AnimationPlayer::setController(std::shared_ptr<AnimationController> controller) {
    // Setting the same controller again does not interrupt playback. A different one drops the
    // clip, which belonged to the old controller.
    if (controller == controller_) {
        return;
    }
    Stop();
    clip_.reset();
    controller_ = std::move(controller);
}

bool AnimationPlayer::Play(std::string_view clipName) {
    auto clip = controller_ != nullptr ? controller_->Find(clipName) : nullptr;
    if (clip == nullptr) {
        // An unknown name leaves whatever is playing untouched.
        return false;
    }
    clip_ = std::move(clip);
    time_ = 0;
    playing_ = true;
    // Shows the first pose at once; events at time 0 wait for the next Advance.
    clip_->Sample(sceneObject(), 0);
    return true;
}

void AnimationPlayer::Stop() {
    playing_ = false;
}

void AnimationPlayer::OnStart() {
    // A clip already started by a Play call before this point keeps running.
    if (playOnStart && controller_ != nullptr && !playing_) {
        Play(controller_->defaultClip());
    }
}

void AnimationPlayer::OnFrame() {
    if (playing_) {
        // A negative speed counts as 0, so time never runs backwards.
        Advance(static_cast<float>(Application::Instance().deltaTime()) * std::max(0.0f, speed));
    }
}

void AnimationPlayer::SendEvents(float from, float to, bool includeEnd) {
    for (const SampledClip::Event& e : clip_->events()) {
        // The range excludes its end, so an event on the border of two steps is sent once, by the
        // later one. `includeEnd` is for a last step that has no successor.
        if (e.time >= from && (e.time < to || (includeEnd && e.time <= to))) {
            sceneObject()->SendNamedMessage(e.method, e.parameter);
        }
    }
}

void AnimationPlayer::Advance(float seconds) {
    if (!playing_ || clip_ == nullptr || !clip_->IsAlive()) {
        playing_ = false;
        return;
    }
    const float length = clip_->length();
    float from = time_;
    float to = time_ + std::max(0.0f, seconds);
    // A looping clip of zero length is played once as well, since wrapping it would never make
    // progress.
    if (!clip_->loop() || length <= 0) {
        if (to >= length) {
            SendEvents(from, length, true);
            time_ = length;
            playing_ = false;
        } else {
            SendEvents(from, to, false);
            time_ = to;
        }
        clip_->Sample(sceneObject(), time_);
        return;
    }
    // With length 1, time 0.75 and a step of 0.5, `to` is 1.25: events in [0.75, 1) go out, then
    // those in [0, 0.25), and the time becomes 0.25.
    for (int wraps = 0; to >= length && wraps < kMaxWrapsPerStep; ++wraps) {
        SendEvents(from, length, false);
        from = 0;
        to -= length;
    }
    // Matters when the pass limit was hit: length 0.25 and `to` 20.125 leave 4.125 after 64
    // passes, reduced here to 0.125 without events for the skipped passes.
    to = std::fmod(to, length);
    SendEvents(from, to, false);
    time_ = to;
    clip_->Sample(sceneObject(), time_);
}

}  // namespace engine
