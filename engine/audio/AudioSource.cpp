/*
 * Drives the sound of one scene object through the installed AudioBackend, and registers the
 * component's fields for JSON. The source holds only voice ids, voice_ for the main clip (0 when
 * none) and oneShots_ for the layered ones, while the backend does the playing and decides when a
 * voice has ended. Setters change settings_ and then call Reconfigure, which passes the result on
 * to the held voices. StopVoices is the common end for Stop and OnDestroyed. Sources made by
 * PlayOneShotAt are destroyed from OnFrame once their clip is over.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <stdexcept>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {

// Writes a reference to the clip, not its samples. A missing clip, or one no longer alive, becomes
// null, which the field's setter accepts.
nlohmann::json ClipToJson(const std::shared_ptr<AudioClip>& clip) {
    if (clip == nullptr || !clip->IsAlive()) {
        return nullptr;
    }
    return {{"$asset",
             {{"name", clip->assetPath()}, {"bundle", clip->bundleName()}, {"type", "audio"}}}};
}

// Numbers only: a boolean or a text is refused rather than read as 0 or 1.
float NumberFromJson(const nlohmann::json& v) {
    if (!v.is_number()) {
        throw std::invalid_argument("expected a number");
    }
    return v.get<float>();
}

// Both lambdas run NumberFromJson: the first to set the value, the second only for its exception,
// so a bad value can be refused without a source at hand. Writing goes through the setter, so
// loaded values are clamped and reach playing voices like values set from code.
template <class S>
ComponentField FloatField(const char* name, float (AudioSource::*get)() const, S set) {
    return Checked(
        Field<AudioSource>(
            name, [get](const AudioSource& s) { return (s.*get)(); },
            [set](AudioSource& s, const nlohmann::json& v) { (s.*set)(NumberFromJson(v)); }),
        [](const nlohmann::json& v) { (void)NumberFromJson(v); });
}

// get<bool> throws for anything but a JSON boolean, so the numbers 0 and 1 are refused here.
template <class S>
ComponentField BoolField(const char* name, bool (AudioSource::*get)() const, S set) {
    return Checked(Field<AudioSource>(
                       name, [get](const AudioSource& s) { return (s.*get)(); },
                       [set](AudioSource& s, const nlohmann::json& v) { (s.*set)(v.get<bool>()); }),
                   [](const nlohmann::json& v) { (void)v.get<bool>(); });
}

}  // namespace

CORVANE_REGISTER_COMPONENT(
    AudioSource,
    Checked(Field<AudioSource>(
                "clip", [](const AudioSource& s) { return ClipToJson(s.clip()); },
                [](AudioSource& s, const nlohmann::json& v) {
                    if (v.is_null()) {
                        s.setClip(nullptr);
                        return;
                    }
                    // The cast turns an asset of another type into null, so it is refused with the
                    // same error.
                    auto clip = std::dynamic_pointer_cast<AudioClip>(ResolveAsset(v));
                    if (clip == nullptr) {
                        throw std::invalid_argument("names no audio clip of an open bundle");
                    }
                    s.setClip(std::move(clip));
                }),
            [](const nlohmann::json& v) {
                // Checks the shape only; whether the reference names a clip shows when the setter
                // resolves it.
                if (!v.is_null() && !(v.is_object() && v.contains("$asset"))) {
                    throw std::invalid_argument(
                        "expected an {\"$asset\": ...} reference to a clip or null");
                }
            }),
    BoolField("loop", &AudioSource::loop, &AudioSource::setLoop),
    FloatField("volume", &AudioSource::volume, &AudioSource::setVolume),
    BoolField("mute", &AudioSource::mute, &AudioSource::setMute),
    Field("playOnAwake", &AudioSource::playOnAwake),
    FloatField("spatialBlend", &AudioSource::spatialBlend, &AudioSource::setSpatialBlend),
    FloatField("reverbZoneMix", &AudioSource::reverbZoneMix, &AudioSource::setReverbZoneMix));

void AudioSource::setClip(std::shared_ptr<AudioClip> clip) {
    // Setting the same clip again leaves it playing, or paused, where it is.
    if (clip == clip_) {
        return;
    }
    if (voice_ != 0) {
        Audio::Backend().Stop(voice_);
        voice_ = 0;
    }
    // The pause belonged to the voice just stopped; left set, isPaused() would be true with
    // nothing to resume.
    paused_ = false;
    clip_ = std::move(clip);
}

void AudioSource::setLoop(bool loop) {
    settings_.loop = loop;
    Reconfigure();
}

void AudioSource::setVolume(float volume) {
    settings_.volume = std::clamp(volume, 0.0f, 1.0f);
    Reconfigure();
}

void AudioSource::setMute(bool mute) {
    settings_.mute = mute;
    Reconfigure();
}

void AudioSource::setSpatialBlend(float blend) {
    settings_.spatialBlend = std::clamp(blend, 0.0f, 1.0f);
    Reconfigure();
}

void AudioSource::setReverbZoneMix(float mix) {
    settings_.reverbZoneMix = std::clamp(mix, 0.0f, 1.1f);
    Reconfigure();
}

// The position is read from the object's world matrix at each call and is not kept in settings_.
VoiceSettings AudioSource::Current() const {
    VoiceSettings s = settings_;
    s.position = Transform::WorldMatrixOf(sceneObject()).translation;
    return s;
}

void AudioSource::Reconfigure() {
    AudioBackend& backend = Audio::Backend();
    const VoiceSettings s = Current();
    if (voice_ != 0) {
        backend.Configure(voice_, s);
    }
    // One-shots follow the source's settings but keep their own scale: volume 0.8 with scale 0.5
    // gives 0.4, and with scale 2 gives 1.6, clamped to 1. They never loop, even when the source
    // does.
    for (const auto& [voice, scale] : oneShots_) {
        VoiceSettings shot = s;
        shot.loop = false;
        shot.volume = std::clamp(s.volume * scale, 0.0f, 1.0f);
        backend.Configure(voice, shot);
    }
}

void AudioSource::Play() {
    AudioBackend& backend = Audio::Backend();
    if (paused_ && voice_ != 0) {
        UnPause();
        return;
    }
    if (voice_ != 0) {
        // Otherwise the old voice would sound on with no id left to stop it.
        backend.Stop(voice_);
    }
    paused_ = false;
    voice_ = backend.Start(clip_, Current(), 0);
}

void AudioSource::Pause() {
    // A clip that has ended is not paused: paused_ would then hold back OnFrame from removing a
    // temporary source.
    if (voice_ != 0 && !paused_ && Audio::Backend().IsPlaying(voice_)) {
        Audio::Backend().SetPaused(voice_, true);
        paused_ = true;
    }
}

void AudioSource::UnPause() {
    if (voice_ != 0 && paused_) {
        Audio::Backend().SetPaused(voice_, false);
        paused_ = false;
    }
}

void AudioSource::Stop() {
    StopVoices();
}

void AudioSource::StopVoices() {
    AudioBackend& backend = Audio::Backend();
    if (voice_ != 0) {
        backend.Stop(voice_);
        voice_ = 0;
    }
    for (const auto& shot : oneShots_) {
        backend.Stop(shot.first);
    }
    oneShots_.clear();
    paused_ = false;
}

bool AudioSource::isPlaying() const {
    return voice_ != 0 && Audio::Backend().IsPlaying(voice_);
}

double AudioSource::time() const {
    return voice_ != 0 ? Audio::Backend().Position(voice_) : 0.0;
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (clip == nullptr) {
        return;
    }
    AudioBackend& backend = Audio::Backend();
    // Ended one-shots are dropped here, so the list does not grow with every sound ever played.
    std::erase_if(oneShots_,
                  [&backend](const auto& shot) { return !backend.IsPlaying(shot.first); });
    VoiceSettings s = Current();
    s.loop = false;
    s.volume = std::clamp(s.volume * volumeScale, 0.0f, 1.0f);
    if (VoiceId voice = backend.Start(std::move(clip), s, 0); voice != 0) {
        // Stores the scale rather than the product, so Reconfigure can apply a later volume.
        oneShots_.emplace_back(voice, volumeScale);
    }
}

AudioSource* AudioSource::PlayOneShotAt(std::shared_ptr<AudioClip> clip, Vec3 position,
                                        float volume) {
    if (clip == nullptr) {
        return nullptr;
    }
    SceneObject* object = SceneObject::Create("One shot audio");
    if (object == nullptr) {
        return nullptr;
    }
    object->transform()->SetPosition(position);
    auto* source = object->AddComponent<AudioSource>();
    // OnCreate cannot start the clip a second time: before this line the source has no clip, and
    // after it playOnAwake is off.
    source->playOnAwake = false;
    source->setClip(std::move(clip));
    source->setSpatialBlend(1);
    source->setVolume(volume);
    source->removeWhenDone_ = true;
    source->Play();
    return source;
}

void AudioSource::OnCreate() {
    if (playOnAwake && clip_ != nullptr && isActiveAndEnabled()) {
        Play();
    }
}

void AudioSource::OnFrame() {
    // A stopped source, or one whose start gave no voice, is removed here too, since neither is
    // playing. A paused one keeps its object.
    if (removeWhenDone_ && !isPlaying() && !paused_) {
        Destroy(sceneObject());
    }
}

void AudioSource::OnDestroyed() {
    // The backend's voices do not depend on this component and would sound on without it.
    StopVoices();
}

}  // namespace engine
