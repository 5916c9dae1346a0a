/*
 * Simulates playback with a clock alone. Start records a Playhead for the voice, and later answers
 * are worked out from it when asked: Elapsed gives the seconds played, and Sounding compares them
 * with the clip's length. Nothing runs in between, so ended voices stay in voices_ until the next
 * Start sweeps them.
 */
#include "engine/audio/HeadlessAudioBackend.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"

namespace engine {

HeadlessAudioBackend::HeadlessAudioBackend(std::function<double()> clock)
    : clock_(clock ? std::move(clock) : [] { return Application::Instance().time(); }) {}

double HeadlessAudioBackend::Elapsed(const Voice& v) const {
    return v.playhead.Elapsed(clock_());
}

bool HeadlessAudioBackend::Sounding(const Voice& v) const {
    // Game time is a sum of frame lengths: a nanosecond of slack keeps a clip of 30 frames
    // from sounding into a 31st.
    constexpr double kSlack = 1e-9;
    return !v.playhead.paused() && (v.settings.loop || Elapsed(v) + kSlack < v.clip->length());
}

void HeadlessAudioBackend::Sweep() {
    std::erase_if(voices_, [this](const auto& entry) {
        const Voice& v = entry.second;
        // Paused voices stay, since they may resume.
        return !v.playhead.paused() && !Sounding(v);
    });
}

VoiceId HeadlessAudioBackend::Start(std::shared_ptr<AudioClip> clip, const VoiceSettings& settings,
                                    double offset) {
    Sweep();
    if (clip == nullptr || !clip->IsAlive()) {
        return 0;
    }
    const VoiceId id = NewVoiceId();
    ++startCount_;
    // At clock time 10 with offset 2, startedAt is 8, so the voice is at once 2 seconds in.
    voices_[id] = Voice{std::move(clip), settings, Playhead{clock_() - std::max(0.0, offset)}};
    return id;
}

void HeadlessAudioBackend::Stop(VoiceId voice) {
    voices_.erase(voice);
}

void HeadlessAudioBackend::SetPaused(VoiceId voice, bool paused) {
    if (auto it = voices_.find(voice); it != voices_.end()) {
        it->second.playhead.SetPaused(paused, clock_());
    }
}

void HeadlessAudioBackend::Configure(VoiceId voice, const VoiceSettings& settings) {
    if (auto it = voices_.find(voice); it != voices_.end()) {
        it->second.settings = settings;
    }
}

bool HeadlessAudioBackend::IsPlaying(VoiceId voice) const {
    auto it = voices_.find(voice);
    return it != voices_.end() && Sounding(it->second);
}

double HeadlessAudioBackend::Position(VoiceId voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) {
        return 0;
    }
    const Voice& v = it->second;
    const double length = v.clip->length();
    const double elapsed = Elapsed(v);
    // Guards the fmod below, which gives NaN for a length of 0, as a clip has after
    // ReleaseContents.
    if (length <= 0) {
        return 0;
    }
    // Seven seconds into a 3 second clip this is 1 when looping and 3 when not.
    return v.settings.loop ? std::fmod(elapsed, length) : std::min(elapsed, length);
}

std::vector<HeadlessAudioBackend::VoiceState> HeadlessAudioBackend::Voices() const {
    std::vector<VoiceState> out;
    for (const auto& [id, v] : voices_) {
        if (Sounding(v)) {
            out.push_back({id, v.clip->name(), v.settings, Position(id)});
        }
    }
    // The map has no order, but ids only grow, so sorting by id gives the order of starting.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

}  // namespace engine
