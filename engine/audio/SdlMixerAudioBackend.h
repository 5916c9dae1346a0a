#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/AudioBackend.h"

struct Mix_Chunk;

namespace engine {

// Plays voices on the audio device through SDL2_mixer: the device is opened at 48 kHz,
// stereo, 32-bit float (SDL converts to what the hardware takes; SDL_AUDIODRIVER picks the
// driver). Each clip is converted to that format once, when first played, and shared by
// its voices while the clip lives.
// - A voice plays on a mixer channel of its own (more channels are allocated when all are
//   busy), at its volume (0 when muted).
// - A looping voice whose clip lasts at least kMusicSeconds goes to the mixer's music
//   stream instead, while that is free: background music, fed from the converted clip by
//   this backend, which knows its exact position and can change its looping while it plays.
// Positions of channel voices follow the clock from their start (minus paused time); the
// mixer reports no position for channels. Spatial blend and reverb-zone mix are kept but
// not heard: there is no listener to place voices against.
class SdlMixerAudioBackend : public AudioBackend {
  public:
    static constexpr int kFrequency = 48000;
    static constexpr int kChannels = 2;
    static constexpr double kMusicSeconds = 1.0;

    // Opens the audio device; null with `error` set when there is none. `clock` gives
    // seconds for the positions of channel voices (default: a steady wall clock).
    static std::unique_ptr<SdlMixerAudioBackend> Open(std::string& error,
                                                      std::function<double()> clock = {});
    ~SdlMixerAudioBackend() override;

    VoiceId Start(std::shared_ptr<AudioClip> clip, const VoiceSettings& settings,
                  double offset) override;
    void Stop(VoiceId voice) override;
    void SetPaused(VoiceId voice, bool paused) override;
    void Configure(VoiceId voice, const VoiceSettings& settings) override;
    bool IsPlaying(VoiceId voice) const override;
    double Position(VoiceId voice) const override;

    // The voice plays on the music stream.
    bool OnMusicStream(VoiceId voice) const;

  private:
    // A clip in the device's format.
    struct Sound {
        std::weak_ptr<AudioClip> owner;
        std::vector<float> samples;  // interleaved stereo at kFrequency
        std::size_t frames() const { return samples.size() / kChannels; }
    };
    struct Voice {
        std::shared_ptr<Sound> sound;
        VoiceSettings settings;
        int channel = -1;  // -1: the music stream
        Mix_Chunk* chunk = nullptr;
        Playhead playhead;
    };
    // What the audio thread reads to feed the music stream; guarded by `mutex`.
    struct Music {
        std::mutex mutex;
        std::shared_ptr<Sound> sound;
        std::size_t frame = 0;
        float volume = 1;
        bool loop = true;
        bool paused = false;
        bool ended = false;
    };

    SdlMixerAudioBackend() = default;
    static void FeedMusic(void* self, std::uint8_t* stream, int length);
    std::shared_ptr<Sound> SoundFor(const std::shared_ptr<AudioClip>& clip);
    bool Sounding(VoiceId id, const Voice& v) const;
    void Release(Voice& v);
    void Sweep();
    int PlayOnChannel(Mix_Chunk* chunk, bool loop);

    std::function<double()> clock_;
    std::unordered_map<VoiceId, Voice> voices_;
    std::unordered_map<const AudioClip*, std::shared_ptr<Sound>> sounds_;
    std::vector<VoiceId> channelOwners_;  // the voice each mixer channel was given to
    VoiceId musicVoice_ = 0;
    mutable Music music_;
};

}  // namespace engine
