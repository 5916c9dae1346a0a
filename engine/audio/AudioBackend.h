#pragma once

#include <cstdint>
#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/math/Vector.h"

namespace engine {

// How one voice sounds; audio sources hand their settings over on every change.
struct VoiceSettings {
    float volume = 1;         // 0..1
    bool mute = false;        // silent, but time still passes
    bool loop = false;        // starts over at the clip's end instead of ending
    float spatialBlend = 0;   // 0: plain stereo, 1: placed fully at `position`
    float reverbZoneMix = 1;  // share of the signal sent to reverb zones
    Vec3 position;            // world position, for spatial voices
};

// A playing clip, as the backend knows it. 0 is no voice.
using VoiceId = std::uint64_t;

// Where a voice is in its clip, on a backend's clock: the clock time at which position 0
// would have been, and the time of the pause while paused. Time spent paused does not move
// the voice.
struct Playhead {
    double startedAt = 0;
    double pausedAt = -1;  // negative while not paused

    bool paused() const { return pausedAt >= 0; }
    // Seconds played at clock time `now` (before wrapping or clamping to the clip).
    double Elapsed(double now) const { return (paused() ? pausedAt : now) - startedAt; }
    void SetPaused(bool pause, double now) {
        if (pause == paused()) {
            return;
        }
        if (pause) {
            pausedAt = now;
        } else {
            startedAt += now - pausedAt;
            pausedAt = -1;
        }
    }
};

// A voice id not given out before by any backend, so an id kept from a replaced backend
// never names a voice of the new one. Main thread only.
VoiceId NewVoiceId();

// Where voices are played: the audio device, or nothing at all. Audio sources are its only
// callers. A backend that mixes through a fixed set of channels gives each voice one; one
// with a separate music stream may put a long looping voice there.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    // Starts `clip` `offset` seconds in; a voice id, never 0 (a null clip plays nothing
    // and gives 0).
    virtual VoiceId Start(std::shared_ptr<AudioClip> clip, const VoiceSettings& settings,
                          double offset) = 0;
    virtual void Stop(VoiceId voice) = 0;
    virtual void SetPaused(VoiceId voice, bool paused) = 0;
    virtual void Configure(VoiceId voice, const VoiceSettings& settings) = 0;
    // Sounding now: started, not stopped or paused, and (unless it loops) not past its
    // clip's end. Unknown voices are not playing.
    virtual bool IsPlaying(VoiceId voice) const = 0;
    // Seconds into the clip (0 for unknown voices).
    virtual double Position(VoiceId voice) const = 0;
};

// The backend in use. Headless (game-time, silent) until a real one is installed.
class Audio {
  public:
    static AudioBackend& Backend();
    // Installs `backend` (null: a fresh headless one). Voices of the old one are gone.
    static void SetBackend(std::unique_ptr<AudioBackend> backend);
};

}  // namespace engine
