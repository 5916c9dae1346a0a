/*
 * Checks how audio sources play, pause, layer and end, using a headless backend whose list of
 * voices stands in for audible output. Time passes only when a test runs frames, at 1/60 s each,
 * so clip lengths translate into exact frame counts. The tests drive a source through its own
 * methods and then compare its state with the voices the backend holds. The last ones create
 * sources from serialized fields, in a bundled template or given directly, and cover fields that
 * are refused.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include "AudioFixtures.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/HeadlessAudioBackend.h"
#include "engine/core/Transform.h"
#include "unit/engine/core/Support.h"

namespace engine::testing {
namespace {

class AudioSourceTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto backend = std::make_unique<HeadlessAudioBackend>();
        // Ownership moves to Audio below, so a plain pointer is kept for looking at the voices.
        headless = backend.get();
        Audio::SetBackend(std::move(backend));
    }
    void TearDown() override {
        // The base teardown runs while the backend is still installed, and the backend is removed
        // after it. The headless pointer must not be used from then on.
        EngineTest::TearDown();
        Audio::SetBackend(nullptr);
    }

    AudioSource* NewSource(std::shared_ptr<AudioClip> clip) {
        auto* o = SceneObject::Create("speaker");
        auto* s = o->AddComponent<AudioSource>();
        s->setClip(std::move(clip));
        return s;
    }
    // Frames run until the source stops playing (at most `limit`).
    int FramesWhilePlaying(const AudioSource& s, int limit = 600) {
        // The limit ends the loop if a source never stops, as a looping one would not; a result
        // equal to the limit can therefore mean it is still playing.
        int n = 0;
        while (s.isPlaying() && n < limit) {
            app().RunFrame();
            ++n;
        }
        return n;
    }

    HeadlessAudioBackend* headless = nullptr;
};

TEST_F(AudioSourceTest, PlaysForTheClipsLengthOfGameTime) {
    AudioSource* s = NewSource(SilentClip(0.5));
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(FramesWhilePlaying(*s), 30);  // 0.5 s at 1/60 s per frame
    // A voice that reached its end is gone from the backend as well, not merely marked as stopped.
    EXPECT_EQ(headless->Voices().size(), 0u);

    s->setLoop(true);
    s->Play();
    Frames(45);  // 0.75 s: one whole pass and half of the next
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.25, 1e-6);
}

TEST_F(AudioSourceTest, PauseHoldsThePlaceAndPlayRestartsOrResumes) {
    AudioSource* s = NewSource(SilentClip(1.0));
    s->Play();
    Frames(30);
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->isPaused());
    Frames(120);  // paused time does not count
    // The 30 frames before the pause make 0.5 s; the 120 paused frames would have run past the end
    // of the clip had they counted.
    EXPECT_NEAR(s->time(), 0.5, 1e-6);
    s->Play();  // resumes
    EXPECT_TRUE(s->isPlaying());
    // Half of the one-second clip is left, so resuming takes 30 more frames; a restart would take
    // 60.
    EXPECT_EQ(FramesWhilePlaying(*s), 30);

    // The clip has run out by now, so this starts a new pass, unlike the resume above.
    s->Play();
    Frames(30);
    s->Play();  // while playing: from the start
    EXPECT_NEAR(s->time(), 0.0, 1e-6);
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->time(), 0.0);
}

TEST_F(AudioSourceTest, SettingsReachTheSoundingVoice) {
    AudioSource* s = NewSource(SilentClip(2.0, "bgm.wav"));
    s->transform()->SetPosition({1, 2, 3});
    // The settings below change after playback has begun and no frame runs before the voices are
    // read, so each setter has to reach the existing voice by itself.
    s->Play();
    s->setVolume(1.7f);  // clamped
    s->setMute(true);
    s->setSpatialBlend(0.5f);
    s->setReverbZoneMix(0);
    auto voices = headless->Voices();
    ASSERT_EQ(voices.size(), 1u);
    // The voice carries the clip's name without its extension.
    EXPECT_EQ(voices[0].clipName, "bgm");
    EXPECT_EQ(voices[0].settings.volume, 1.0f);
    EXPECT_TRUE(voices[0].settings.mute);
    EXPECT_EQ(voices[0].settings.spatialBlend, 0.5f);
    EXPECT_EQ(voices[0].settings.reverbZoneMix, 0.0f);
    EXPECT_EQ(voices[0].settings.position, (Vec3{1, 2, 3}));

    Frames(10);
    EXPECT_TRUE(s->isPlaying());  // muted sources keep time
    s->setClip(SilentClip(1.0));  // a new clip stops the old one
    EXPECT_FALSE(s->isPlaying());
    // Playing without a clip is allowed and creates no voice.
    s->setClip(nullptr);
    s->Play();  // silence
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(headless->Voices().size(), 0u);
}

TEST_F(AudioSourceTest, OneShotsLayerOverTheClipAndStopCutsThem) {
    AudioSource* s = NewSource(SilentClip(1.0));
    s->setVolume(0.5f);
    s->Play();
    s->PlayOneShot(SilentClip(0.25, "hit.wav"), 0.5f);
    s->PlayOneShot(SilentClip(0.25, "hit.wav"));
    auto voices = headless->Voices();
    ASSERT_EQ(voices.size(), 3u);
    // The clip's own voice comes first and the shots follow in order. A shot's volume is its scale
    // times the source's: 0.5 * 0.5 = 0.25.
    EXPECT_EQ(voices[1].settings.volume, 0.25f);
    EXPECT_FALSE(voices[1].settings.loop);
    // 20 frames are about 0.33 s, longer than the 0.25 s shots and shorter than the one-second
    // clip.
    Frames(20);
    EXPECT_EQ(headless->Voices().size(), 1u);  // the shots have ended, the clip plays on
    s->PlayOneShot(SilentClip(0.25, "hit.wav"));
    s->Stop();
    EXPECT_EQ(headless->Voices().size(), 0u);
}

TEST_F(AudioSourceTest, AOneShotAtAPositionRemovesItsObjectWhenDone) {
    AudioSource* s = AudioSource::PlayOneShotAt(SilentClip(0.1), {4, 0, -2}, 0.8f);
    ASSERT_NE(s, nullptr);
    // The helper's object destroys itself, so it is watched through a Ref; the raw source pointer
    // must not be used after the frames below.
    Ref<SceneObject> temp(s->sceneObject());
    EXPECT_EQ(temp->name(), "One shot audio");
    auto voices = headless->Voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].settings.position, (Vec3{4, 0, -2}));
    EXPECT_EQ(voices[0].settings.spatialBlend, 1.0f);
    EXPECT_FLOAT_EQ(voices[0].settings.volume, 0.8f);
    // The clip lasts 0.1 s, which is six frames: after five the object must still exist, and after
    // ten it must be gone.
    Frames(5);
    EXPECT_TRUE(temp);
    Frames(5);
    EXPECT_FALSE(temp);
    // Without a clip there is nothing to play, and the caller gets null, so the result needs a
    // check before use.
    EXPECT_EQ(AudioSource::PlayOneShotAt(nullptr, {}, 1), nullptr);
}

TEST_F(AudioSourceTest, DestroyingTheObjectSilencesIt) {
    // No frames run here and both sounds last five seconds, so the voices can only disappear
    // because the object is destroyed.
    AudioSource* s = NewSource(SilentClip(5.0));
    s->Play();
    s->PlayOneShot(SilentClip(5.0));
    DestroyImmediate(s->sceneObject());
    EXPECT_EQ(headless->Voices().size(), 0u);
}

// A template from a bundle: the source gets its clip (an asset of the same bundle) and
// settings from the fields, and plays on creation.
TEST_F(AudioSourceTest, TemplatesCarryTheClipAndSettingsAndPlayOnAwake) {
    const auto dir = std::filesystem::path(CORVANE_TEST_TMP) / "audio-template";
    std::filesystem::create_directories(dir);
    BundleWriter writer("prefabs/sfx.kelbund");
    writer.AddAsset(
        "prefabs/sfx/loop.ogg", AssetType::Audio,
        EncodeSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, SilenceThenTone(0, 4000, 8000)));
    // Both sources name the same clip by its file name alone, although the bundle stores it under
    // a longer path. They differ in playOnAwake: the first leaves it out and plays, the second
    // turns it off.
    const std::string prefab = R"({"name": "Jukebox", "components": [
        {"type": "AudioSource", "fields": {"clip": {"$asset": {"name": "loop.ogg"}},
         "loop": true, "volume": 0.25, "spatialBlend": 0.5, "reverbZoneMix": 0}},
        {"type": "AudioSource", "fields": {"clip": {"$asset": {"name": "loop.ogg"}},
         "playOnAwake": false}}]})";
    writer.AddAsset("prefabs/sfx/Jukebox.prefab", AssetType::Template,
                    std::vector<std::uint8_t>(prefab.begin(), prefab.end()));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "sfx.kelbund").string(), error)) << error;
    auto bundle = AssetBundle::Open((dir / "sfx.kelbund").string()).bundle;
    ASSERT_NE(bundle, nullptr);
    auto tpl = bundle->LoadAsset<ObjectTemplate>("Jukebox.prefab");
    ASSERT_NE(tpl, nullptr);

    SceneObject* o = Instantiate(*tpl);
    ASSERT_NE(o, nullptr);
    auto sources = o->GetComponents<AudioSource>();
    ASSERT_EQ(sources.size(), 2u);
    ASSERT_NE(sources[0]->clip(), nullptr);
    EXPECT_EQ(sources[0]->clip(), sources[1]->clip());  // one loaded asset
    // 4000 frames at 8000 Hz are 0.5 s; the small tolerance leaves room for the lossy encoding.
    EXPECT_NEAR(sources[0]->clip()->length(), 0.5, 0.01);
    EXPECT_TRUE(sources[0]->isPlaying());
    EXPECT_FALSE(sources[1]->isPlaying());
    auto voices = headless->Voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].settings.volume, 0.25f);
    EXPECT_TRUE(voices[0].settings.loop);
    // 60 frames are one second, twice the clip's length, so a source that did not loop would have
    // stopped.
    Frames(60);
    EXPECT_TRUE(sources[0]->isPlaying());  // loops
    bundle->Unload(true);
}

// A template whose audio source fields have the wrong shape is refused as it loads.
TEST_F(AudioSourceTest, TemplatesWithMisshapenFieldsAreRefused) {
    // Each expected text is a fragment of the error that names the component, the field and the
    // offending value. Types are not converted: true is no number, 1 is no boolean, and a plain
    // string is no asset reference.
    const struct {
        const char* fields;
        const char* expected;
    } cases[] = {
        {R"("volume": "loud")", "AudioSource.volume cannot be \"loud\": expected a number"},
        {R"("spatialBlend": true)", "AudioSource.spatialBlend cannot be true"},
        {R"("loop": 1)", "AudioSource.loop cannot be 1"},
        {R"("clip": "loop.ogg")", "AudioSource.clip cannot be \"loop.ogg\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string text = std::string(R"({"name": "Jukebox", "components": [)") +
                                 R"({"type": "AudioSource", "fields": {)" + c.fields + "}}]}";
        std::string error;
        EXPECT_EQ(
            ObjectTemplate::Parse(text, "prefabs/sfx/Jukebox.prefab", "prefabs/sfx.kelbund", error),
            nullptr);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST_F(AudioSourceTest, AFieldNamingNoClipIsRefusedAndTheRestApplies) {
    auto* o = SceneObject::Create("o");
    // The clip reference has the right shape but finds no asset, so only that field is dropped:
    // the component is still created and its volume is set. A field of the wrong shape in a
    // template, by contrast, refuses the whole template.
    auto* s = static_cast<AudioSource*>(o->AddComponent(
        "AudioSource",
        nlohmann::json{{"clip", {{"$asset", {{"name", "missing.wav"}}}}}, {"volume", 0.5}}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->clip(), nullptr);
    EXPECT_EQ(s->volume(), 0.5f);
    // The dropped field is reported as a warning that mentions it, since the returned component
    // alone does not show that anything went wrong.
    EXPECT_TRUE(Logged(log::Level::Warning, "clip"))
        << (lines_.empty() ? "" : lines_.back().second);
}

}  // namespace
}  // namespace engine::testing
