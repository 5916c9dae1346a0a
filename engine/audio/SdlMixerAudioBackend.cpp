/*
 * Plays voices through SDL_mixer. Each voice gets a mixer channel, except that one long looping
 * clip at a time takes the music stream, which FeedMusic fills on the audio thread; music_ is the
 * state shared with that thread, under its mutex. Start converts the clip through SoundFor, picks
 * stream or channel, and records the voice in voices_. channelOwners_ tells which voice last took
 * each channel, because the mixer hands finished channels out again. Ended voices are collected by
 * Sweep at the next Start.
 */
#include "engine/audio/SdlMixerAudioBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL.h>
#include <SDL_mixer.h>

namespace engine {
namespace {

constexpr int kFirstChannels = 32;
constexpr int kMaxMixerChannels = 256;
constexpr std::size_t kFrameBytes = sizeof(float) * SdlMixerAudioBackend::kChannels;

// Rounds 0..1 to the mixer's whole steps of 0..128: 0.3 gives 38.4, so 38. The clamp also matters
// because Mix_Volume takes a negative value as a query and changes nothing.
int MixerVolume(const VoiceSettings& s) {
    return s.mute
               ? 0
               : static_cast<int>(std::lround(std::clamp(s.volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

float MusicVolume(const VoiceSettings& s) {
    return s.mute ? 0.0f : std::clamp(s.volume, 0.0f, 1.0f);
}

}  // namespace

std::unique_ptr<SdlMixerAudioBackend> SdlMixerAudioBackend::Open(std::string& error,
                                                                 std::function<double()> clock) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("cannot start SDL audio: ") + SDL_GetError();
        return nullptr;
    }
    // Exactly this format, whatever the hardware takes: SDL converts behind the mixer, so
    // converted clips and the music stream are always float stereo at kFrequency.
    if (Mix_OpenAudioDevice(kFrequency, AUDIO_F32SYS, kChannels, 1024, nullptr, 0) != 0) {
        error = std::string("cannot open the audio device: ") + Mix_GetError();
        // SDL counts subsystem starts, so the one above is matched here; after a successful Open
        // the destructor does it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlMixerAudioBackend> backend(new SdlMixerAudioBackend());
    // The default clock is real time that never runs backwards, not game time, because the device
    // plays on between frames.
    backend->clock_ = clock ? std::move(clock) : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // The table takes the size the mixer reports, which may differ from the number asked for. An
    // owner of 0 means no voice.
    backend->channelOwners_.assign(static_cast<std::size_t>(Mix_AllocateChannels(kFirstChannels)),
                                   0);
    // From here the audio thread may call FeedMusic, so this comes last. The hook keeps the
    // object's raw address, which stays valid until the destructor unhooks it.
    Mix_HookMusic(&SdlMixerAudioBackend::FeedMusic, backend.get());
    return backend;
}

SdlMixerAudioBackend::~SdlMixerAudioBackend() {
    // Unhooking takes the device's lock: no feed runs past this line.
    Mix_HookMusic(nullptr, nullptr);
    // Channels are halted and chunks freed while the mixer is still open; closing it comes after.
    Mix_HaltChannel(-1);
    for (auto& [id, voice] : voices_) {
        Release(voice);
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Runs on the audio thread with the device locked, and takes music_.mutex inside that lock.
// Main-thread code must therefore not call the mixer while holding music_.mutex, or the two
// threads could wait for each other.
void SdlMixerAudioBackend::FeedMusic(void* self, std::uint8_t* stream, int length) {
    Music& m = static_cast<SdlMixerAudioBackend*>(self)->music_;
    std::lock_guard lock(m.mutex);
    // Without the frame count check, a looping empty sound would wrap to frame 0 and read past its
    // samples.
    if (!m.sound || m.paused || m.ended || m.sound->frames() == 0) {
        return;  // the buffer holds silence already
    }
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t frames = static_cast<std::size_t>(length) / kFrameBytes;
    const std::vector<float>& in = m.sound->samples;
    for (std::size_t i = 0; i < frames; ++i) {
        // The wrap happens inside the buffer, so a loop has no gap: with 100 frames left and 1024
        // wanted, frame 0 follows as the 101st. Without looping, the rest of the buffer stays
        // silent.
        if (m.frame >= m.sound->frames()) {
            if (!m.loop) {
                m.ended = true;
                return;
            }
            m.frame = 0;
        }
        out[i * 2] = in[m.frame * 2] * m.volume;
        out[i * 2 + 1] = in[m.frame * 2 + 1] * m.volume;
        ++m.frame;
    }
}

std::shared_ptr<SdlMixerAudioBackend::Sound> SdlMixerAudioBackend::SoundFor(
    const std::shared_ptr<AudioClip>& clip) {
    auto it = sounds_.find(clip.get());
    // The cache key is a bare address, which a new clip may get after the old one is gone; the
    // weak owner tells them apart.
    if (it != sounds_.end() && it->second->owner.lock() == clip) {
        return it->second;
    }
    auto sound = std::make_shared<Sound>();
    sound->owner = clip;
    const std::vector<float>& in = clip->samples();
    if (!in.empty()) {
        SDL_AudioStream* convert =
            SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(clip->channels()),
                               clip->sampleRate(), AUDIO_F32SYS, kChannels, kFrequency);
        if (convert == nullptr) {
            return nullptr;
        }
        SDL_AudioStreamPut(convert, in.data(), static_cast<int>(in.size() * sizeof(float)));
        // Makes the converter give out the tail it holds back while resampling; without this the
        // clip's end could be missing.
        SDL_AudioStreamFlush(convert);
        sound->samples.resize(static_cast<std::size_t>(SDL_AudioStreamAvailable(convert)) /
                              sizeof(float));
        const int got = SDL_AudioStreamGet(convert, sound->samples.data(),
                                           static_cast<int>(sound->samples.size() * sizeof(float)));
        SDL_FreeAudioStream(convert);
        // Keeps whole frames only: 20 bytes hold 2 stereo frames of 8 bytes, so 4 floats stay. A
        // failed read leaves none.
        sound->samples.resize(static_cast<std::size_t>(std::max(got, 0)) / kFrameBytes * kChannels);
    }
    sounds_[clip.get()] = sound;
    return sound;
}

// Channel -1 asks for the first free one. When none is free the pool doubles, from 32 to 64, 128
// and 256, and the play is tried again. With 256 busy the result stays negative and Start gives no
// voice.
int SdlMixerAudioBackend::PlayOnChannel(Mix_Chunk* chunk, bool loop) {
    int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    while (channel < 0 && channelOwners_.size() < kMaxMixerChannels) {
        const int more = static_cast<int>(channelOwners_.size()) * 2;
        channelOwners_.assign(static_cast<std::size_t>(Mix_AllocateChannels(more)), 0);
        // Reallocating keeps the channels playing; their owners are found again below.
        for (const auto& [id, v] : voices_) {
            if (v.channel >= 0 && v.channel < static_cast<int>(channelOwners_.size())) {
                channelOwners_[static_cast<std::size_t>(v.channel)] = id;
            }
        }
        channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    }
    return channel;
}

VoiceId SdlMixerAudioBackend::Start(std::shared_ptr<AudioClip> clip, const VoiceSettings& settings,
                                    double offset) {
    // Comes first so that a music voice that has ended gives up the stream before musicVoice_ is
    // tested below.
    Sweep();
    if (clip == nullptr || !clip->IsAlive()) {
        return 0;
    }
    std::shared_ptr<Sound> sound = SoundFor(clip);
    if (sound == nullptr) {
        return 0;
    }
    const VoiceId id = NewVoiceId();
    Voice v;
    // This share keeps the samples alive while the mixer reads them, even after the clip is gone
    // and Sweep has dropped the cache entry.
    v.sound = sound;
    v.settings = settings;
    const double start = std::max(0.0, offset);
    v.playhead.startedAt = clock_() - start;
    // An offset past the end gives the frame count itself, leaving 0 frames to play.
    const std::size_t first =
        std::min(sound->frames(), static_cast<std::size_t>(start * kFrequency));

    // The stream holds one voice; a second long loop started meanwhile goes to a channel.
    if (settings.loop && musicVoice_ == 0 && clip->length() >= kMusicSeconds) {
        std::lock_guard lock(music_.mutex);
        music_.sound = sound;
        music_.frame = first;
        music_.volume = MusicVolume(settings);
        music_.loop = true;
        music_.paused = false;
        music_.ended = false;
        musicVoice_ = id;
        voices_[id] = std::move(v);
        return id;
    }
    // A chunk of its own, over the shared samples from the offset on (a looping voice
    // started part-way loops that part).
    const std::size_t frames = sound->frames() - first;
    // The chunk points into sound->samples without copying, so that vector must not be resized
    // while a voice uses it.
    v.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(sound->samples.data() + first * kChannels),
                                static_cast<Uint32>(frames * kFrameBytes));
    if (v.chunk == nullptr) {
        return 0;
    }
    // Chunk and channel volumes multiply; with the chunk at full, the channel alone sets the
    // loudness.
    Mix_VolumeChunk(v.chunk, MIX_MAX_VOLUME);
    v.channel = frames == 0 ? -1 : PlayOnChannel(v.chunk, settings.loop);
    // Nothing is stored in voices_ on this path, so later calls treat the id as unknown and not
    // playing.
    if (v.channel < 0) {
        Mix_FreeChunk(v.chunk);
        return frames == 0 ? id : 0;  // an empty clip is a voice that has already ended
    }
    Mix_Volume(v.channel, MixerVolume(settings));
    channelOwners_[static_cast<std::size_t>(v.channel)] = id;
    voices_[id] = std::move(v);
    return id;
}

// Lets go of what plays the voice; clearing musicVoice_ or channelOwners_ and erasing the entry is
// left to the caller. A negative channel means the music stream, since Start stores other voices
// only once they have a channel.
void SdlMixerAudioBackend::Release(Voice& v) {
    if (v.channel < 0) {
        std::lock_guard lock(music_.mutex);
        music_.sound.reset();
        return;
    }
    if (v.chunk != nullptr) {
        // Halts the chunk's channel, so the mixer is done with the samples.
        Mix_FreeChunk(v.chunk);
        v.chunk = nullptr;
    }
}

void SdlMixerAudioBackend::Stop(VoiceId voice) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) {
        return;
    }
    // A channel's slot is cleared only while it still names this voice. If the clip had ended and
    // the mixer gave the channel to another voice, that one keeps it.
    if (voice == musicVoice_) {
        musicVoice_ = 0;
    } else if (channelOwners_[static_cast<std::size_t>(it->second.channel)] == voice) {
        channelOwners_[static_cast<std::size_t>(it->second.channel)] = 0;
    }
    Release(it->second);
    voices_.erase(it);
}

void SdlMixerAudioBackend::SetPaused(VoiceId voice, bool paused) {
    auto it = voices_.find(voice);
    // A paused mark on an ended voice would also keep it from Sweep, which spares paused ones.
    if (it == voices_.end() || paused == it->second.playhead.paused() ||
        (paused && !Sounding(voice, it->second))) {
        return;  // unknown, already so, or ended (an ended voice is not paused)
    }
    Voice& v = it->second;
    v.playhead.SetPaused(paused, clock_());
    if (voice == musicVoice_) {
        std::lock_guard lock(music_.mutex);
        music_.paused = paused;
    } else if (paused) {
        Mix_Pause(v.channel);
    } else {
        Mix_Resume(v.channel);
    }
}

void SdlMixerAudioBackend::Configure(VoiceId voice, const VoiceSettings& settings) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) {
        return;
    }
    Voice& v = it->second;
    // Copied one by one to leave out loop, which for a channel voice has to go on describing how
    // it was started, because Position reads it.
    v.settings.volume = settings.volume;
    v.settings.mute = settings.mute;
    v.settings.spatialBlend = settings.spatialBlend;
    v.settings.reverbZoneMix = settings.reverbZoneMix;
    v.settings.position = settings.position;
    if (voice == musicVoice_) {
        v.settings.loop = settings.loop;
        std::lock_guard lock(music_.mutex);
        music_.volume = MusicVolume(settings);
        music_.loop = settings.loop;
    } else if (channelOwners_[static_cast<std::size_t>(v.channel)] == voice) {
        // A channel's looping is fixed when it starts.
        Mix_Volume(v.channel, MixerVolume(settings));
    }
}

bool SdlMixerAudioBackend::Sounding(VoiceId id, const Voice& v) const {
    // Asked first because Mix_Playing counts a paused channel as playing.
    if (v.playhead.paused()) {
        return false;
    }
    if (id == musicVoice_) {
        std::lock_guard lock(music_.mutex);
        return !music_.ended;
    }
    // The owner check is needed because a finished channel may already be playing another voice.
    return v.channel >= 0 && channelOwners_[static_cast<std::size_t>(v.channel)] == id &&
           Mix_Playing(v.channel) != 0;
}

bool SdlMixerAudioBackend::IsPlaying(VoiceId voice) const {
    auto it = voices_.find(voice);
    return it != voices_.end() && Sounding(voice, it->second);
}

bool SdlMixerAudioBackend::OnMusicStream(VoiceId voice) const {
    return voice != 0 && voice == musicVoice_;
}

double SdlMixerAudioBackend::Position(VoiceId voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) {
        return 0;
    }
    const Voice& v = it->second;
    const double length = static_cast<double>(v.sound->frames()) / kFrequency;
    if (length <= 0) {
        return 0;
    }
    if (voice == musicVoice_) {
        std::lock_guard lock(music_.mutex);
        // Taken from the frame FeedMusic reads next, not from the clock; it stands still during a
        // pause because no frames are fed.
        return static_cast<double>(music_.frame) / kFrequency;
    }
    if (!v.playhead.paused() && !Sounding(voice, v)) {
        return length;  // the mixer takes samples ahead of the clock: it ended, it is at the end
    }
    const double elapsed = v.playhead.Elapsed(clock_());
    return v.settings.loop ? std::fmod(elapsed, length) : std::clamp(elapsed, 0.0, length);
}

void SdlMixerAudioBackend::Sweep() {
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        if (!v.playhead.paused() && !Sounding(it->first, v)) {
            if (it->first == musicVoice_) {
                musicVoice_ = 0;
            } else if (v.channel >= 0 &&
                       channelOwners_[static_cast<std::size_t>(v.channel)] == it->first) {
                channelOwners_[static_cast<std::size_t>(v.channel)] = 0;
            }
            Release(v);
            // erase returns the next entry, so the iterator is advanced by hand only when nothing
            // was erased.
            it = voices_.erase(it);
        } else {
            ++it;
        }
    }
    // Drops converted samples whose clip is gone; a voice still playing them holds its own share.
    std::erase_if(sounds_, [](const auto& entry) { return entry.second->owner.expired(); });
}

}  // namespace engine
