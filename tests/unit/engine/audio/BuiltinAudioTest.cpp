/*
 * Checks that built-in sounds are found by path below one folder, decoded, and refused when the
 * path leads elsewhere. Each test fills a folder of its own with encoded sounds and points the
 * platform's built-in directory setting at the hotresources part of it; teardown puts the old
 * setting back. The tests then call AudioClip::LoadBuiltin for whole clips or builtin::Find for
 * the lookup alone.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include "AudioFixtures.h"
#include "engine/audio/AudioClip.h"
#include "engine/platform/BuiltinResources.h"
#include "engine/platform/Platform.h"
#include "unit/engine/core/Support.h"

namespace engine::testing {
namespace {

class BuiltinAudioTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // One folder per test: ctest runs the tests of this file side by side.
        dir = std::filesystem::path(CORVANE_TEST_TMP) / "builtin-audio" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "hotresources/sound");
        Write("hotresources/sound/click.wav", EncodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                                                          SilenceThenTone(0, 800, 8000)));
        Write("hotresources/sound/bgm.mp3", EncodeSound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                                                        1, 8000, SilenceThenTone(0, 8000, 8000)));
        // Starts with the letters that open an Ogg page but ends after seven bytes, so the file is
        // found and fails only in decoding.
        Write("hotresources/sound/broken.ogg", {'O', 'g', 'g', 'S', 0, 1, 2});
        // Lies beside hotresources, so "../outside" names a file that exists: a miss then shows
        // that the path was refused, not that nothing was there.
        Write("outside.wav", {});
        saved = Platform::Settings().builtinDir;
        Platform::Settings().builtinDir = (dir / "hotresources").string();
    }
    void TearDown() override {
        Platform::Settings().builtinDir = saved;
        EngineTest::TearDown();
    }
    // The stream is a temporary, so the file is closed by the end of the statement. The folder in
    // `rel` must exist already, as ofstream creates none.
    void Write(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }

    std::filesystem::path dir;
    std::string saved;
};

TEST_F(BuiltinAudioTest, ClipsAreFoundByPathWithOrWithoutExtension) {
    auto click = AudioClip::LoadBuiltin("sound/click");
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->name(), "click");
    EXPECT_EQ(click->frames(), 800u);
    auto bgm = AudioClip::LoadBuiltin("sound/bgm.mp3");
    ASSERT_NE(bgm, nullptr);
    // 8000 frames at 8000 Hz make one second. MP3 codes whole blocks and may pad the ends, so the
    // length is compared within 0.06 s, where the PCM clip above must match to the frame.
    EXPECT_NEAR(bgm->length(), 1.0, 0.06);
    EXPECT_EQ(AudioClip::LoadBuiltin("sound/none"), nullptr);
}

TEST_F(BuiltinAudioTest, PathsThatWouldLeaveTheFolderFindNothing) {
    for (const char* path : {"../outside", "sound/../../outside", "/etc/passwd", "sound\\click",
                             "c:/sound/click", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(builtin::Find(path, {".wav"}));
    }
    // With no folder set, even the path of a sound that exists finds nothing.
    Platform::Settings().builtinDir.clear();
    EXPECT_FALSE(builtin::Find("sound/click", {".wav"}));
}

TEST_F(BuiltinAudioTest, AFileThatDoesNotDecodeIsLoggedByName) {
    EXPECT_EQ(AudioClip::LoadBuiltin("sound/broken"), nullptr);
    EXPECT_TRUE(Logged(log::Level::Error, "broken.ogg"));
}

}  // namespace
}  // namespace engine::testing
