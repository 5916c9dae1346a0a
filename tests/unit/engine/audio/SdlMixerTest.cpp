// The SDL2_mixer backend on SDL's disk audio driver, which writes what the mixer hands the
// device (float stereo at 48 kHz) into a file: played clips are found there sample for
// sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/SdlMixerAudioBackend.h"

namespace engine {
namespace {

const std::filesystem::path kDir = CORVANE_TEST_TMP "/sdl-mixer";

// Stereo at the device's rate, so the device gets the samples unchanged: a 440 Hz tone on
// the left and a quieter 660 Hz one on the right, no sample of them exactly zero.
std::shared_ptr<AudioClip> Tone(double seconds) {
    const int frames = static_cast<int>(seconds * SdlMixerAudioBackend::kFrequency);
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / SdlMixerAudioBackend::kFrequency;
        samples.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t + 0.7)));
        samples.push_back(static_cast<float>(0.25 * std::sin(2 * M_PI * 660 * t + 0.3)));
    }
    return std::make_shared<AudioClip>("tone", "", 2, SdlMixerAudioBackend::kFrequency,
                                       std::move(samples));
}

class SdlMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(kDir);
        file =
            kDir /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".raw");
        std::filesystem::remove(file);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        std::string error;
        backend = SdlMixerAudioBackend::Open(error);
        ASSERT_NE(backend, nullptr) << error;
    }

    // Waits (at most 5 s of the device's time) until `voice` is no longer playing.
    void AwaitEnd(VoiceId voice) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (backend->IsPlaying(voice) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(backend->IsPlaying(voice)) << "still playing after 5 s";
    }

    // Closes the device and reads what it was given.
    std::vector<float> Output() {
        backend.reset();
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }

    // The first frame at or after `from` with any sound.
    static std::size_t Onset(const std::vector<float>& out, std::size_t from) {
        std::size_t i = from;
        while (i + 1 < out.size() && out[i] == 0 && out[i + 1] == 0) {
            i += 2;
        }
        return i;
    }

    // Whether `count` samples of `out` from `at` are the clip's (from its start, wrapping)
    // times `volume`; says where they are not.
    static ::testing::AssertionResult Holds(const std::vector<float>& out, std::size_t at,
                                            const AudioClip& clip, std::size_t count,
                                            float volume) {
        const std::vector<float>& s = clip.samples();
        if (at + count > out.size()) {
            return ::testing::AssertionFailure() << "the output ends at sample " << out.size();
        }
        for (std::size_t i = 0; i < count; ++i) {
            const float want = s[i % s.size()] * volume;
            if (std::fabs(out[at + i] - want) > 1e-6f) {
                return ::testing::AssertionFailure()
                       << "sample " << i << " is " << out[at + i] << ", not " << want;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::filesystem::path file;
    std::unique_ptr<SdlMixerAudioBackend> backend;
};

TEST_F(SdlMixerTest, ChannelVoicesAtTheirVolumeAndMutedOnesSilent) {
    const std::shared_ptr<AudioClip> tone = Tone(0.1);
    const VoiceId full = backend->Start(tone, {}, 0);
    ASSERT_NE(full, 0u);
    EXPECT_TRUE(backend->IsPlaying(full));
    EXPECT_FALSE(backend->OnMusicStream(full));
    AwaitEnd(full);
    EXPECT_DOUBLE_EQ(backend->Position(full), tone->length());

    VoiceSettings half;
    half.volume = 0.5f;
    AwaitEnd(backend->Start(tone, half, 0));
    VoiceSettings muted;
    muted.mute = true;
    const VoiceId silent = backend->Start(tone, muted, 0);
    EXPECT_TRUE(backend->IsPlaying(silent)) << "a muted voice plays on";
    AwaitEnd(silent);

    const std::vector<float> out = Output();
    const std::size_t n = tone->samples().size();
    const std::size_t first = Onset(out, 0);
    EXPECT_TRUE(Holds(out, first, *tone, n, 1.0f));
    const std::size_t second = Onset(out, first + n);
    EXPECT_TRUE(Holds(out, second, *tone, n, 0.5f));
    EXPECT_EQ(Onset(out, second + n), out.size() - (out.size() % 2 ? 1 : 0))
        << "nothing after the second: the muted voice is silent";
}

TEST_F(SdlMixerTest, PausedVoiceHoldsAndResumes) {
    const std::shared_ptr<AudioClip> tone = Tone(0.2);
    const VoiceId voice = backend->Start(tone, {}, 0);
    backend->SetPaused(voice, true);
    EXPECT_FALSE(backend->IsPlaying(voice));
    const double held = backend->Position(voice);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(backend->Position(voice), held);
    backend->SetPaused(voice, false);
    EXPECT_TRUE(backend->IsPlaying(voice));
    AwaitEnd(voice);
    backend->Stop(voice);
    EXPECT_FALSE(backend->IsPlaying(voice));
    EXPECT_EQ(backend->Position(voice), 0) << "a stopped voice is unknown";

    // However it was cut by the pause, the whole clip reached the device in order.
    const std::vector<float> out = Output();
    std::vector<float> sound;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        if (out[i] != 0 || out[i + 1] != 0) {
            sound.insert(sound.end(), {out[i], out[i + 1]});
        }
    }
    EXPECT_TRUE(Holds(sound, 0, *tone, tone->samples().size(), 1.0f));
}

TEST_F(SdlMixerTest, LongLoopPlaysOnTheMusicStreamAndWraps) {
    const std::shared_ptr<AudioClip> music = Tone(SdlMixerAudioBackend::kMusicSeconds);
    VoiceSettings loop;
    loop.loop = true;
    const VoiceId voice = backend->Start(music, loop, 0);
    EXPECT_TRUE(backend->OnMusicStream(voice));
    // A second long loop while the stream is taken plays on a channel.
    VoiceSettings mutedLoop = loop;
    mutedLoop.mute = true;  // heard, it would mix into the music checked below
    const VoiceId other = backend->Start(Tone(SdlMixerAudioBackend::kMusicSeconds), mutedLoop, 0);
    EXPECT_FALSE(backend->OnMusicStream(other));
    backend->Stop(other);

    // Until it has wrapped once and played a quarter of the clip again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    double last = 0;
    bool wrapped = false;
    while (std::chrono::steady_clock::now() < until && !(wrapped && last > 0.25)) {
        const double now = backend->Position(voice);
        wrapped = wrapped || now < last;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(wrapped) << "the position never wrapped";
    EXPECT_TRUE(backend->IsPlaying(voice));
    backend->Stop(voice);
    EXPECT_FALSE(backend->IsPlaying(voice));

    const std::vector<float> out = Output();
    EXPECT_TRUE(Holds(out, Onset(out, 0), *music, music->samples().size() * 5 / 4, 1.0f));
}

}  // namespace
}  // namespace engine
