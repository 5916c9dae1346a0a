#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/AudioBackend.h"

namespace engine {

// Plays nothing, but keeps time: a voice's position follows game time from its start, so a
// clip stops playing once its length of game time has passed. Deterministic, and what
// tests use; they read back what is sounding through `Voices()`.
class HeadlessAudioBackend : public AudioBackend {
  public:
    // `clock` gives the current time in seconds; by default the frame loop's game time.
    explicit HeadlessAudioBackend(std::function<double()> clock = {});

    VoiceId Start(std::shared_ptr<AudioClip> clip, const VoiceSettings& settings,
                  double offset) override;
    void Stop(VoiceId voice) override;
    void SetPaused(VoiceId voice, bool paused) override;
    void Configure(VoiceId voice, const VoiceSettings& settings) override;
    bool IsPlaying(VoiceId voice) const override;
    double Position(VoiceId voice) const override;

    struct VoiceState {
        VoiceId id = 0;
        std::string clipName;
        VoiceSettings settings;
        double position = 0;
    };
    // The voices sounding now, in the order they were started.
    std::vector<VoiceState> Voices() const;
    // Voices started since this backend was made.
    std::uint64_t startCount() const { return startCount_; }

  private:
    struct Voice {
        std::shared_ptr<AudioClip> clip;
        VoiceSettings settings;
        Playhead playhead;
    };
    double Elapsed(const Voice& v) const;
    bool Sounding(const Voice& v) const;
    void Sweep();

    std::function<double()> clock_;
    std::unordered_map<VoiceId, Voice> voices_;
    std::uint64_t startCount_ = 0;
};

}  // namespace engine
