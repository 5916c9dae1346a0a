/*
 * Checks decoding of sound bytes into clips by encoding known signals in memory and comparing what
 * comes back. Onset is the main probe: the signals go from silence to a tone, so the first loud
 * frame shows whether timing and channel order survived. The later tests turn to input that must
 * be refused, and to damaged bytes, where either a clip or an error text is accepted. No sound
 * files are read from disk.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>

#include "AudioFixtures.h"
#include "engine/audio/AudioClip.h"

namespace engine::testing {
namespace {

// Index of the first frame of `channel` louder than 0.1.
long Onset(const AudioClip& clip, int channel) {
    const auto& s = clip.samples();
    for (std::uint64_t f = 0; f < clip.frames(); ++f) {
        // Samples are interleaved, so a frame's samples lie side by side: in a stereo clip,
        // channel 1 of frame 3 is sample 3 * 2 + 1 = 7.
        if (std::fabs(s[f * clip.channels() + channel]) > 0.1f) {
            return static_cast<long>(f);
        }
    }
    // A channel that never gets loud gives -1, which cannot be mistaken for an onset at frame 0.
    return -1;
}

TEST(AudioClip, DecodesEachFormatWithItsRateLengthAndOnset) {
    struct Case {
        const char* label;
        int format;
        long tolerance;  // frames; lossy codecs smear the onset a little
    };
    const Case cases[] = {
        {"wav-pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
        {"wav-pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0},
        {"wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
        {"ogg-vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 64},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 600},
    };
    const int rate = 22050;
    // 22050 / 4 is 5512 in integer division, so there are 5512 silent frames and as many of tone.
    // The sine starts at zero and passes 0.1 at its third sample, which puts the onset at frame
    // 5514.
    const auto signal = SilenceThenTone(rate / 4, rate / 4, rate);
    const AudioClip original("o.wav", "", 1, rate, signal);
    // The onset is measured on the raw signal with the same threshold, so the decoded clips are
    // compared like with like.
    const long onset = Onset(original, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto bytes = EncodeSound(c.format, 1, rate, signal);
        std::string error;
        // The .snd extension fits none of the formats, so the decoder has to recognise them by
        // their bytes. The clip's name is the path without folder and extension: sfx/mp3.snd
        // becomes mp3.
        auto clip = AudioClip::Decode(bytes, std::string("sfx/") + c.label + ".snd", "b", error);
        ASSERT_NE(clip, nullptr) << error;
        EXPECT_EQ(clip->name(), c.label);
        EXPECT_EQ(clip->channels(), 1);
        EXPECT_EQ(clip->sampleRate(), rate);
        // Formats with zero tolerance must return the exact frame count. Lossy ones may differ by
        // 1152 frames, which is about 0.052 s at this rate and so fits the 0.06 s allowed for the
        // length below.
        EXPECT_NEAR(static_cast<double>(clip->frames()), static_cast<double>(signal.size()),
                    c.tolerance ? 1152 : 0);
        EXPECT_NEAR(clip->length(), original.length(), c.tolerance ? 0.06 : 1e-9);
        EXPECT_NEAR(Onset(*clip, 0), onset, c.tolerance);
    }
}

TEST(AudioClip, KeepsStereoChannelsApart) {
    const int rate = 8000;
    const auto tone = SilenceThenTone(0, 800, rate);
    std::vector<float> stereo;
    for (float v : tone) {
        stereo.push_back(0);  // left silent
        stereo.push_back(v);
    }
    std::string error;
    auto clip = AudioClip::Decode(EncodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, rate, stereo),
                                  "s.wav", "", error);
    ASSERT_NE(clip, nullptr) << error;
    EXPECT_EQ(clip->channels(), 2);
    // Frames count sample pairs here: 1600 interleaved values make 800 frames.
    EXPECT_EQ(clip->frames(), 800u);
    // Swapped or mixed channels would put sound on the left and give an onset there.
    EXPECT_EQ(Onset(*clip, 0), -1);
    EXPECT_GE(Onset(*clip, 1), 0);
}

TEST(AudioClip, RefusesWhatIsNotOneOfItsFormats) {
    // This is a well-formed file that libsndfile itself can read, so its refusal must come from
    // the clip's own choice of formats and not from a failed parse.
    const auto flac =
        EncodeSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, SilenceThenTone(10, 100, 8000));
    const auto wav =
        EncodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, SilenceThenTone(10, 100, 8000));
    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
    };
    // The last case keeps the first 12 bytes of a WAV file, the RIFF and WAVE marks with the size
    // between them, and so has neither a format nor a data chunk.
    const Case cases[] = {
        {"empty", {}},
        {"text", {'n', 'o', 'p', 'e'}},
        {"flac", flac},
        {"wav-header-only", std::vector<std::uint8_t>(wav.begin(), wav.begin() + 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_EQ(AudioClip::Decode(c.bytes, "x.wav", "", error), nullptr);
        EXPECT_NE(error.find("not a WAV, Ogg Vorbis or MP3 file"), std::string::npos) << error;
    }
}

// Damaged files of every format: each decodes or is refused with a reason; none crashes
// or reads out of bounds (the sanitizer build runs this too).
TEST(AudioClip, DamagedFilesNeverCrash) {
    const auto signal = SilenceThenTone(400, 1200, 8000);
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                           SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                           SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III};
    // A fixed seed repeats the same damage on each run with the same C library, so a failure can
    // be reproduced.
    std::srand(7);
    for (int format : formats) {
        const auto good = EncodeSound(format, 1, 8000, signal);
        std::vector<std::vector<std::uint8_t>> damaged;
        // The step grows with the file and keeps the number of cuts to 64 at most: 6400 bytes give
        // a step of 101 and 64 cuts. The first cut is the empty file.
        for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 64) {
            damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));
        }
        // The leading bytes hold headers, where one wrong value can change sizes and layouts, so
        // each of them is inverted in turn.
        for (size_t at = 0; at < std::min<size_t>(good.size(), 96); ++at) {
            auto flipped = good;
            flipped[at] ^= 0xff;
            damaged.push_back(std::move(flipped));
        }
        // These copies take up to eight random bytes anywhere, which also reaches the encoded
        // sound behind the headers.
        for (int i = 0; i < 32; ++i) {
            auto noisy = good;
            for (int k = 0; k < 8; ++k) {
                noisy[static_cast<size_t>(std::rand()) % noisy.size()] =
                    static_cast<std::uint8_t>(std::rand());
            }
            damaged.push_back(std::move(noisy));
        }
        for (const auto& bytes : damaged) {
            std::string error;
            auto clip = AudioClip::Decode(bytes, "d.wav", "", error);
            if (clip == nullptr) {
                EXPECT_FALSE(error.empty());
            } else {
                EXPECT_LE(clip->samples().size(), AudioClip::kMaxSamples);
                EXPECT_GE(clip->channels(), 1);
            }
        }
    }
}

TEST(AudioClip, AHeaderClaimingHugeLayoutsIsRefusedBeforeReading) {
    // The count is a 16-bit little-endian field whose high byte is zero for mono, so changing the
    // low byte alone makes it 200.
    auto wav = EncodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, SilenceThenTone(0, 80, 8000));
    // The fmt chunk's channel count (offset 22) set to 200.
    wav[22] = 200;
    std::string error;
    EXPECT_EQ(AudioClip::Decode(wav, "c.wav", "", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace engine::testing
