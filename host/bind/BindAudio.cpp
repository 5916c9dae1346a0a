// Script registration of the engine's audio: clips and audio sources (module Engine).
#include <memory>
#include <string>

#include "binding/core/Values.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "host/bind/SharedArg.h"
#include "host/bind/Surface.h"

namespace Corvane {

// Registers audio clips and the component that plays them. A script can get a clip from
// LoadBuiltin, assign it to a source's clip property and steer it with Play, Pause, UnPause and
// Stop, or hand it directly to PlayOneShot. Clip arguments arrive as SharedArg wrappers, and the
// ptr inside is what reaches the engine. BindEngine calls this after BindSceneObjects has
// registered Component, the base named for AudioSource.
void BindAudio(binding::Registry& reg) {
    using binding::ClassBuilder;
    using engine::AudioClip;
    using engine::AudioSource;
    using Clip = SharedArg<AudioClip>;

    // Two script names differ from the engine's: frequency reads sampleRate() and samples reads
    // frames(). The frame count is cast to double, which holds whole numbers exactly up to 2^53.
    ClassBuilder<AudioClip>(reg, "AudioClip")
        .Static(
            "LoadBuiltin", +[](const std::string& path) { return AudioClip::LoadBuiltin(path); })
        .Property(
            "name", +[](AudioClip& c) { return c.name(); })
        .Property(
            "length", +[](AudioClip& c) { return c.length(); })
        .Property(
            "channels", +[](AudioClip& c) { return c.channels(); })
        .Property(
            "frequency", +[](AudioClip& c) { return c.sampleRate(); })
        .Property(
            "samples", +[](AudioClip& c) { return static_cast<double>(c.frames()); });

    // Most writable settings go through a setter on the source, but playOnAwake is a plain field
    // and is assigned directly.
    ClassBuilder<AudioSource, engine::Component>(reg, "AudioSource")
        .Property(
            "clip", +[](AudioSource& s) { return s.clip(); },
            +[](AudioSource& s, Clip clip) { s.setClip(clip.ptr); })
        .Property(
            "loop", +[](AudioSource& s) { return s.loop(); },
            +[](AudioSource& s, bool v) { s.setLoop(v); })
        .Property(
            "volume", +[](AudioSource& s) { return s.volume(); },
            +[](AudioSource& s, float v) { s.setVolume(v); })
        .Property(
            "mute", +[](AudioSource& s) { return s.mute(); },
            +[](AudioSource& s, bool v) { s.setMute(v); })
        .Property(
            "playOnAwake", +[](AudioSource& s) { return s.playOnAwake; },
            +[](AudioSource& s, bool v) { s.playOnAwake = v; })
        .Property(
            "spatialBlend", +[](AudioSource& s) { return s.spatialBlend(); },
            +[](AudioSource& s, float v) { s.setSpatialBlend(v); })
        .Property(
            "reverbZoneMix", +[](AudioSource& s) { return s.reverbZoneMix(); },
            +[](AudioSource& s, float v) { s.setReverbZoneMix(v); })
        .Property(
            "isPlaying", +[](AudioSource& s) { return s.isPlaying(); })
        .Property(
            "time", +[](AudioSource& s) { return s.time(); })
        .Method(
            "Play", +[](AudioSource& s) { s.Play(); })
        .Method(
            "Pause", +[](AudioSource& s) { s.Pause(); })
        .Method(
            "UnPause", +[](AudioSource& s) { s.UnPause(); })
        .Method(
            "Stop", +[](AudioSource& s) { s.Stop(); })
        .Method(
            "PlayOneShot", +[](AudioSource& s, Clip clip) { s.PlayOneShot(clip.ptr); },
            +[](AudioSource& s, Clip clip, float scale) { s.PlayOneShot(clip.ptr, scale); })
        .Static(
            "PlayOneShotAt",
            +[](Clip clip, engine::Vec3 position) {
                // This form passes no volume, so the engine's own choice applies. Being static, it
                // needs no AudioSource from the script, and unlike the PlayOneShot method it hands
                // the engine's result back.
                return AudioSource::PlayOneShotAt(clip.ptr, position);
            },
            +[](Clip clip, engine::Vec3 position, float volume) {
                // The third argument selects this overload, and the volume is forwarded as given.
                return AudioSource::PlayOneShotAt(clip.ptr, position, volume);
            });
}

}  // namespace Corvane
