/*
 * Plays one background piece at a time on the object's own audio source, and one-shot effects at a
 * point in the world. OnStart fetches the source; without one, PlayBacksound only logs a warning.
 * Music clips come through LoadAudioClip and its cache `sounds`. Play checks the stored effects
 * preference itself, while PlayBacksound goes by the caller's canPlay alone.
 */
#include "host/shell/SoundManager.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"
#include "engine/platform/Preferences.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(SoundManager, soundManager, m_SoundMgr, ManagerName::Sound)

// Creatable by type name, as components are from templates and scripts.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<SoundManager>(std::vector<engine::ComponentField>{});

void SoundManager::OnStart() {
    m_audio = engine::Ref<engine::AudioSource>(GetComponent<engine::AudioSource>());
}

std::shared_ptr<engine::AudioClip> SoundManager::LoadAudioClip(const std::string& path) {
    if (auto it = sounds.find(path); it != sounds.end()) {
        return it->second;
    }
    std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::LoadBuiltin(path);
    if (clip != nullptr) {
        // Only a found clip is stored, so a missing path is looked up again at the next call.
        sounds[path] = clip;
    }
    return clip;
}

bool SoundManager::CanPlayBackSound() {
    // An unset key reads as 1, so music counts as allowed until another value is stored.
    return engine::Preferences::GetInt(kBackSoundKey, 1) == 1;
}

bool SoundManager::CanPlaySoundEffect() {
    return engine::Preferences::GetInt(kSoundEffectKey, 1) == 1;
}

void SoundManager::StopMusic(engine::AudioSource& source) {
    source.Stop();
    // With the clip cleared, a later request for the same piece starts it again instead of taking
    // it for the one already playing.
    source.setClip(nullptr);
    Util::ClearMemory();
}

void SoundManager::PlayBacksound(const std::string& name, bool canPlay) {
    engine::AudioSource* source = m_audio.Get();
    if (source == nullptr) {
        // The object is expected to carry the music's source from the start.
        engine::log::Warning("SoundManager: no audio source for the background music " + name);
        return;
    }
    // The match below is by substring: a clip named "town" counts as current for the request
    // "music/town".
    const std::shared_ptr<engine::AudioClip>& current = source->clip();
    // A clip without a name would match every request and pin the music forever.
    if (current != nullptr && !current->name().empty() &&
        name.find(current->name()) != std::string::npos) {
        if (!canPlay) {
            StopMusic(*source);
        }
        return;
    }
    if (canPlay) {
        source->setLoop(true);
        source->setClip(LoadAudioClip(name));
        source->Play();
        return;
    }
    StopMusic(*source);
}

void SoundManager::Play(const std::shared_ptr<engine::AudioClip>& clip, engine::Vec3 position) {
    if (CanPlaySoundEffect()) {
        engine::AudioSource::PlayOneShotAt(clip, position);
    }
}

}  // namespace Corvane
