/*
 * Turns the bytes of a sound file, held in memory, into the interleaved float samples that the
 * audio backends play. Decode does the work: it opens the bytes through libsndfile with
 * MemoryReader standing in for a file, checks container and layout, then reads block by block into
 * one vector that the new clip takes over. LoadBuiltin finds and reads a built-in file and hands
 * it to Decode. After ReleaseContents a clip object remains but counts zero frames, so its length
 * is 0.
 */
#include "engine/audio/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/log/Log.h"
#include "engine/platform/BuiltinResources.h"
#include "engine/platform/FileSystem.h"

namespace engine {

namespace {

// libsndfile reads the clip's bytes through these callbacks, straight from memory.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    // Next byte to read. Seek and Read keep it within 0..bytes.size(), so the pointer arithmetic
    // in Read stays inside the span.
    sf_count_t pos = 0;

    static sf_count_t Length(void* self) {
        return static_cast<sf_count_t>(static_cast<MemoryReader*>(self)->bytes.size());
    }
    // Clamps the target instead of failing: with 100 bytes and pos 40, SEEK_CUR by 80 lands on
    // 100, where Read then returns 0.
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        auto* r = static_cast<MemoryReader*>(self);
        const auto size = static_cast<sf_count_t>(r->bytes.size());
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->pos : size;
        r->pos = std::clamp<sf_count_t>(base + offset, 0, size);
        return r->pos;
    }
    static sf_count_t Read(void* out, sf_count_t count, void* self) {
        auto* r = static_cast<MemoryReader*>(self);
        const auto size = static_cast<sf_count_t>(r->bytes.size());
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - r->pos);
        if (n > 0) {
            std::memcpy(out, r->bytes.data() + r->pos, static_cast<size_t>(n));
        }
        r->pos += n;
        return n;
    }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* self) { return static_cast<MemoryReader*>(self)->pos; }
};

struct SoundFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile opens more containers than these, so the type is checked after opening. The mask
// drops the sample encoding and byte order, which are not compared.
bool KnownContainer(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return true;
        default:
            return false;
    }
}

}  // namespace

AudioClip::AudioClip(std::string assetPath, std::string bundleName, int channels, int sampleRate,
                     std::vector<float> samples)
    : Asset(kType, std::move(assetPath), std::move(bundleName)),
      channels_(channels),
      sampleRate_(sampleRate),
      samples_(std::move(samples)) {}

// Samples per channel: 88200 stereo samples are 44100 frames, which length() turns into 1 second
// at 44100 Hz. The zero checks keep both from dividing by 0.
std::uint64_t AudioClip::frames() const {
    return channels_ <= 0 ? 0 : samples_.size() / static_cast<std::uint64_t>(channels_);
}

double AudioClip::length() const {
    return sampleRate_ <= 0 ? 0.0 : static_cast<double>(frames()) / sampleRate_;
}

void AudioClip::ReleaseContents() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(samples_);
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::span<const std::uint8_t> bytes,
                                             std::string assetPath, std::string bundleName,
                                             std::string& error) {
    // Has to outlive `file`, whose callbacks hold its address: declared first, it is destroyed
    // last.
    MemoryReader reader{bytes};
    SF_VIRTUAL_IO io{&MemoryReader::Length, &MemoryReader::Seek, &MemoryReader::Read,
                     &MemoryReader::Write, &MemoryReader::Tell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SoundFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &reader));
    if (file == nullptr) {
        error = std::string("not a WAV, Ogg Vorbis or MP3 file (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (!KnownContainer(info.format)) {
        error = "not a WAV, Ogg Vorbis or MP3 file";
        return nullptr;
    }
    if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0 ||
        info.samplerate > kMaxSampleRate) {
        error = "unsupported audio layout: " + std::to_string(info.channels) + " channels at " +
                std::to_string(info.samplerate) + " Hz";
        return nullptr;
    }
    // The frame count in a header is only a claim: read in blocks and stop at the ceiling,
    // whatever the header said.
    const auto channels = static_cast<std::uint64_t>(info.channels);
    std::vector<float> samples;
    if (info.frames > 0) {
        // Memory taken up front is capped at 2^20 samples (4 MiB). Ten seconds of 44.1 kHz stereo,
        // 882000 samples, fit in one allocation; longer sounds grow the vector as real data
        // arrives.
        constexpr std::uint64_t kReserveCeiling = std::uint64_t{1} << 20;
        samples.reserve(static_cast<size_t>(
            std::min(static_cast<std::uint64_t>(info.frames) * channels, kReserveCeiling)));
    }
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<float> block(static_cast<size_t>(kBlockFrames * info.channels));
    while (true) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), kBlockFrames);
        if (got <= 0) {
            break;
        }
        const auto n = static_cast<std::uint64_t>(got) * channels;
        // Tested before the block is added, so `samples` never passes the ceiling, which is about
        // 699 seconds of 48 kHz stereo.
        if (samples.size() + n > kMaxSamples) {
            error = "the decoded sound is longer than " + std::to_string(kMaxSamples) + " samples";
            return nullptr;
        }
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(n));
    }
    // The loop ends the same way at the end of the sound and on a read error; the file's error
    // state tells them apart.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = std::string("the sound data is damaged (") + sf_strerror(file.get()) + ")";
        return nullptr;
    }
    return std::make_shared<AudioClip>(std::move(assetPath), std::move(bundleName), info.channels,
                                       info.samplerate, std::move(samples));
}

std::shared_ptr<AudioClip> AudioClip::LoadBuiltin(std::string_view path) {
    std::optional<std::string> file = builtin::Find(path, {".wav", ".ogg", ".mp3"});
    if (!file) {
        return nullptr;
    }
    std::optional<std::string> bytes = fs::ReadFile(*file);
    if (!bytes) {
        return nullptr;
    }
    std::string error;
    auto clip = Decode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                       std::string(path), {}, error);
    if (clip == nullptr) {
        log::Error("built-in audio clip '" + *file + "': " + error);
    }
    return clip;
}

}  // namespace engine
