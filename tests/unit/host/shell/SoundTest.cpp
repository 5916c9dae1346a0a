// The sound manager: clips from the built-in resources cached only when found, the same
// piece kept playing, another stopped and cleared, and one-shots gated by the stored
// preference. Also a host component as a timer target.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ShellFixture.h"
#include "engine/audio/AudioSource.h"
#include "engine/platform/Preferences.h"
#include "host/shell/SoundManager.h"
#include "host/shell/TimerManager.h"

namespace {

using Corvane::SoundManager;

// A mono 16-bit PCM WAV file of `seconds` of a quiet square wave at 8 kHz.
void WriteWav(const std::string& path, double seconds) {
    const std::uint32_t rate = 8000;
    // The product is truncated to whole frames: 30 seconds at 8000 gives 240000 frames, two bytes
    // each.
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::vector<std::uint8_t> b;
    // Shifting out the low byte first writes little-endian fields, as WAV requires, whatever the
    // byte order of the machine running the test.
    auto u32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&b](std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&b](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out the tag and the size field itself: 36 bytes of remaining headers
    // plus the samples, so 480036 for a 30 second clip.
    u32(36 + frames * 2);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    // From here the format fields must agree with each other: PCM, one channel, the rate, bytes
    // per second (8000 * 2 = 16000), bytes per frame (2) and bits per sample (16).
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The sign flips every 20 frames, so one period is 40 frames, or 200 Hz. The cast keeps
        // the two's complement bits: -3000 is stored as 62536.
        u16((i / 20) % 2 == 0 ? 3000 : static_cast<std::uint16_t>(-3000));
    }
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// Puts two 30 second clips in a scratch resource folder and a SoundManager beside an AudioSource
// on the game manager. The clips are long enough that none runs out within the frames a test
// plays.
class SoundTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        const std::string builtin = root + "/builtin";
        std::filesystem::create_directories(builtin + "/sound");
        WriteWav(builtin + "/sound/bgm.wav", 30);
        WriteWav(builtin + "/sound/battle.wav", 30);
        // Clips are then asked for by path below this folder without the extension: "sound/bgm"
        // stands for sound/bgm.wav.
        engine::Platform::Settings().builtinDir = builtin;
        engine::SceneObject* gm = MakeGameManager();
        // The source goes on before the manager and the frame below, because the manager picks it
        // up when that frame runs.
        music = gm->AddComponent<engine::AudioSource>();
        sound = gm->AddComponent<SoundManager>();
        engine::Application::Instance().RunFrame();  // the manager takes its source
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Application::Instance().RunFrame();
        }
    }

    // Both components belong to the game manager object; the fixture only borrows them.
    engine::AudioSource* music = nullptr;
    SoundManager* sound = nullptr;
};

TEST_F(SoundTest, ClipsAreCachedOnlyWhenFound) {
    auto bgm = sound->LoadAudioClip("sound/bgm");
    ASSERT_NE(bgm, nullptr);
    // The same pointer comes back, so the second request was answered from the cache instead of
    // loading another clip.
    EXPECT_EQ(sound->LoadAudioClip("sound/bgm"), bgm);
    EXPECT_EQ(sound->LoadAudioClip("sound/none"), nullptr);
    // The failed lookup left no entry behind, not even a null one: only bgm is counted.
    EXPECT_EQ(sound->sounds.size(), 1u);
}

TEST_F(SoundTest, TheSamePieceKeepsPlayingAnotherReplacesIt) {
    sound->PlayBacksound("sound/bgm", true);
    ASSERT_TRUE(music->isPlaying());
    EXPECT_TRUE(music->loop());
    Frames(30);
    // The position is taken after 30 frames and must exceed 0.4 seconds. Were it still zero, the
    // comparison after the second call would pass even for a restarted clip.
    const double at = music->time();
    sound->PlayBacksound("sound/bgm", true);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_GE(music->time(), at) << "not restarted";
    EXPECT_GT(at, 0.4);

    // A different piece takes over the same source. The clip's name is the last part of its path,
    // without folder or extension.
    sound->PlayBacksound("sound/battle", true);
    ASSERT_NE(music->clip(), nullptr);
    EXPECT_EQ(music->clip()->name(), "battle");
    // There is no file for this name, yet the call still silences battle: with canPlay false, a
    // name other than the current one stops and clears the source as well.
    sound->PlayBacksound("sound/other", false);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(music->clip(), nullptr) << "another piece stopped and cleared";

    sound->PlayBacksound("sound/bgm", true);
    sound->PlayBacksound("sound/bgm", false);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(music->clip(), nullptr) << "the same piece with canPlay false stops too";

    sound->PlayBacksound("sound/none", true);
    EXPECT_EQ(music->clip(), nullptr) << "no such clip: silence";
}

TEST_F(SoundTest, PreferencesGateOneShots) {
    // Neither key has been stored by this test yet, and both preferences read as on.
    EXPECT_TRUE(SoundManager::CanPlayBackSound());
    EXPECT_TRUE(SoundManager::CanPlaySoundEffect());
    auto click = sound->LoadAudioClip("sound/bgm");
    // A one-shot shows itself as a scene object of this name. The lambda searches anew at each
    // call, so it can be asked before and after a Play.
    const auto sources = [] { return engine::SceneObject::Find("One shot audio") != nullptr; };
    engine::Preferences::SetInt(SoundManager::kSoundEffectKey, 0);
    EXPECT_FALSE(SoundManager::CanPlaySoundEffect());
    // The clip itself is valid, so only the stored 0 can keep the object from appearing; the same
    // call after storing 1 creates it.
    sound->Play(click, {0, 0, 0});
    EXPECT_FALSE(sources());
    engine::Preferences::SetInt(SoundManager::kSoundEffectKey, 1);
    sound->Play(click, {1, 2, 3});
    EXPECT_TRUE(sources());
    engine::Preferences::SetInt(SoundManager::kBackSoundKey, 2);
    EXPECT_FALSE(SoundManager::CanPlayBackSound()) << "on means exactly 1";
}

// A component that is also a timer target, counting its ticks.
class Counter : public engine::Component, public Corvane::ITimerBehaviour {
  public:
    int n = 0;
    void TimerUpdate() override { ++n; }
};

TEST_F(SoundTest, HostComponentsAreTimerTargets) {
    auto* timers = engine::SceneObject::Find("GameManager")->AddComponent<Corvane::TimerManager>();
    auto* counter = engine::SceneObject::Create("Counter")->AddComponent<Counter>();
    // The test keeps its own reference to the shared info so that it can read the tick count at
    // the end.
    auto info = std::make_shared<Corvane::TimerInfo>("counter", counter);
    timers->AddTimerEvent(info);
    Frames(1);  // first frame: the one-second schedule starts and ticks at once
    EXPECT_EQ(counter->n, 1);
    // These frames must cover one more one-second interval but not two, so both counts go from 1
    // to 2.
    Frames(61);
    EXPECT_EQ(counter->n, 2);
    EXPECT_EQ(info->tick, 2);
}

}  // namespace
