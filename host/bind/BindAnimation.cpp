// Script registration of the engine's animation: sampled clips, controllers and the
// animation player (module Engine).
#include <memory>
#include <string>

#include "engine/anim/AnimationController.h"
#include "engine/anim/AnimationPlayer.h"
#include "engine/anim/SampledClip.h"
#include "engine/core/SceneObject.h"
#include "host/bind/SharedArg.h"
#include "host/bind/Surface.h"

namespace Corvane {

// Describes three animation types to the script registry through builder chains whose lambdas
// forward to the engine objects. Clips and controllers get neither a constructor nor a setter
// here, so scripts read them and look clips up by name. The player is the part scripts drive: they
// give it a controller, start a clip by name with Play, and follow it through isPlaying, time and
// currentClip. BindEngine calls this while its Engine module is open.
void BindAnimation(binding::Registry& reg) {
    using binding::ClassBuilder;
    using engine::AnimationController;
    using engine::AnimationPlayer;
    using engine::SampledClip;

    // Sample passes root and time on unchanged, so a null root or a time past length is left to
    // SampledClip::Sample.
    ClassBuilder<SampledClip>(reg, "SampledClip")
        .Property(
            "name", +[](SampledClip& c) { return c.name(); })
        .Property(
            "length", +[](SampledClip& c) { return c.length(); })
        .Property(
            "loop", +[](SampledClip& c) { return c.loop(); })
        .Method(
            "Sample",
            +[](SampledClip& c, engine::SceneObject* root, float time) { c.Sample(root, time); });

    ClassBuilder<AnimationController>(reg, "AnimationController")
        .Property(
            "clips", +[](AnimationController& c) { return c.clips(); })
        .Property(
            "defaultClip", +[](AnimationController& c) { return c.defaultClip(); })
        .Method(
            "Find", +[](AnimationController& c, const std::string& name) { return c.Find(name); });

    // The controller arrives wrapped in SharedArg and its ptr goes to a setter, while speed and
    // playOnStart are written straight to the player's fields, with no range check on the way.
    ClassBuilder<AnimationPlayer, engine::Component>(reg, "AnimationPlayer")
        .Property(
            "controller", +[](AnimationPlayer& p) { return p.controller(); },
            +[](AnimationPlayer& p, SharedArg<AnimationController> c) { p.setController(c.ptr); })
        .Property(
            "speed", +[](AnimationPlayer& p) { return p.speed; },
            +[](AnimationPlayer& p, float v) { p.speed = v; })
        .Property(
            "playOnStart", +[](AnimationPlayer& p) { return p.playOnStart; },
            +[](AnimationPlayer& p, bool v) { p.playOnStart = v; })
        .Property(
            "isPlaying", +[](AnimationPlayer& p) { return p.isPlaying(); })
        .Property(
            "time", +[](AnimationPlayer& p) { return p.time(); })
        .Property(
            "currentClip", +[](AnimationPlayer& p) { return p.currentClip(); })
        .Method(
            "Play", +[](AnimationPlayer& p, const std::string& clip) { return p.Play(clip); })
        .Method(
            "Stop", +[](AnimationPlayer& p) { p.Stop(); });
}

}  // namespace Corvane
