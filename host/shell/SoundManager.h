#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/math/Vector.h"
#include "host/framework/Base.h"

namespace Corvane {

// Plays the looping background music on the audio source of its object ("GameManager")
// and one-shot sound effects, with clips from the engine's built-in resources and the two
// stored on/off preferences the scripts write.
class SoundManager : public Manager {
    CORVANE_COMPONENT("SoundManager")

  public:
    static constexpr const char* kBackSoundKey = "Corvane_BackSound";
    static constexpr const char* kSoundEffectKey = "Corvane_SoundEffect";

    engine::Ref<engine::AudioSource> m_audio;  // taken on the first frame
    std::map<std::string, std::shared_ptr<engine::AudioClip>> sounds;

    // The clip cached under `path`, else the built-in clip at `path` (cached when found);
    // null when there is none.
    std::shared_ptr<engine::AudioClip> LoadAudioClip(const std::string& path);
    static bool CanPlayBackSound();
    static bool CanPlaySoundEffect();
    // Keeps the piece playing when `name` names it; otherwise starts `name` looping (when
    // `canPlay`) or stops the music and clears its clip.
    void PlayBacksound(const std::string& name, bool canPlay);
    // A one-shot at a world position, when sound effects are allowed.
    void Play(const std::shared_ptr<engine::AudioClip>& clip, engine::Vec3 position);

    void OnStart() override;

  private:
    void StopMusic(engine::AudioSource& source);
};

}  // namespace Corvane
