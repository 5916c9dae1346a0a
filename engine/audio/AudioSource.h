#pragma once

#include <memory>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

// Plays audio clips from its scene object. One main clip at a time (Play, Pause, Stop,
// isPlaying), plus any number of one-shots layered on top (PlayOneShot), which only Stop
// cuts short. Settings changed while playing apply to what is sounding.
class AudioSource : public Component {
    CORVANE_COMPONENT("AudioSource")

  public:
    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // A new clip stops the one playing; null clears it.
    void setClip(std::shared_ptr<AudioClip> clip);

    bool loop() const { return settings_.loop; }
    void setLoop(bool loop);
    float volume() const { return settings_.volume; }
    // Clamped to 0..1.
    void setVolume(float volume);
    bool mute() const { return settings_.mute; }
    void setMute(bool mute);
    float spatialBlend() const { return settings_.spatialBlend; }
    void setSpatialBlend(float blend);  // clamped to 0..1
    float reverbZoneMix() const { return settings_.reverbZoneMix; }
    void setReverbZoneMix(float mix);  // clamped to 0..1.1

    // Starts the clip when the component is created (instantiated or added).
    bool playOnAwake = true;

    // From the start; a paused clip resumes where it was instead. Without a clip this
    // plays silence: nothing sounds and isPlaying stays false.
    void Play();
    void Pause();
    void UnPause();
    // Ends the clip and every one-shot.
    void Stop();
    bool isPlaying() const;
    bool isPaused() const { return paused_; }
    // Seconds into the main clip.
    double time() const;

    // Plays `clip` once over whatever sounds, at volume × volumeScale.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1);
    // Plays `clip` once at a world position from a temporary object ("One shot audio"),
    // which removes itself when the clip has ended. Returns that source (null for a null
    // clip).
    static AudioSource* PlayOneShotAt(std::shared_ptr<AudioClip> clip, Vec3 position,
                                      float volume = 1);

    void OnCreate() override;
    void OnFrame() override;
    void OnDestroyed() override;

  private:
    VoiceSettings Current() const;
    void Reconfigure();
    void StopVoices();

    std::shared_ptr<AudioClip> clip_;
    VoiceSettings settings_;
    VoiceId voice_ = 0;
    bool paused_ = false;
    std::vector<std::pair<VoiceId, float>> oneShots_;  // voice, volume scale
    bool removeWhenDone_ = false;
};

}  // namespace engine
