/*
 * Builds sound data for the audio tests without touching the disk. The encoder runs libsndfile on
 * a growing byte buffer through five callbacks that share one MemoryFile, passed to them as the
 * user pointer. The other two functions compute samples directly, one for signals to be encoded
 * and one for finished silent clips.
 */
#include "AudioFixtures.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine::testing {

namespace {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t Length(void* u) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size());
}
sf_count_t Seek(sf_count_t offset, int whence, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? m->pos
                                                 : static_cast<sf_count_t>(m->bytes.size());
    // A target before the start is clamped to 0, but one past the end is kept; Read then returns
    // nothing there and Write fills the gap with zeros.
    m->pos = std::max<sf_count_t>(0, base + offset);
    return m->pos;
}
sf_count_t Read(void* out, sf_count_t n, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    // Reads stop at the end of the buffer: with 10 bytes, position 8 and a request for 4, 2 are
    // copied. The outer max covers a position beyond the end, where the remainder is negative.
    const sf_count_t k = std::max<sf_count_t>(
        0, std::min<sf_count_t>(n, static_cast<sf_count_t>(m->bytes.size()) - m->pos));
    if (k > 0) {
        std::memcpy(out, m->bytes.data() + m->pos, static_cast<size_t>(k));
    }
    m->pos += k;
    return k;
}
sf_count_t Write(const void* in, sf_count_t n, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    // The buffer grows only when a write passes its end, so going back to rewrite a header leaves
    // the data after it in place.
    if (static_cast<size_t>(m->pos + n) > m->bytes.size()) {
        m->bytes.resize(static_cast<size_t>(m->pos + n));
    }
    std::memcpy(m->bytes.data() + m->pos, in, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t Tell(void* u) {
    return static_cast<MemoryFile*>(u)->pos;
}

}  // namespace

std::vector<std::uint8_t> EncodeSound(int format, int channels, int rate,
                                      const std::vector<float>& samples) {
    MemoryFile file;
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* s = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (s == nullptr) {
        // No handle exists after a failed open, and libsndfile reports that error when asked with
        // a null one.
        throw std::runtime_error(std::string("encoder: ") + sf_strerror(nullptr));
    }
    // The count is in frames, so 1600 stereo values are passed as 800.
    sf_writef_float(s, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    // Closing flushes the encoder and completes the headers, so the bytes are complete only after
    // it.
    sf_close(s);
    return file.bytes;
}

std::vector<float> SilenceThenTone(int silentFrames, int toneFrames, int rate) {
    std::vector<float> v(static_cast<size_t>(silentFrames + toneFrames), 0.0f);
    for (int i = 0; i < toneFrames; ++i) {
        v[static_cast<size_t>(silentFrames + i)] =
            0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / rate));
    }
    return v;
}

std::shared_ptr<AudioClip> SilentClip(double seconds, std::string name) {
    // A low rate keeps clips small: 0.25 s takes 250 samples.
    const int rate = 1000;
    return std::make_shared<AudioClip>(std::move(name), "", 1, rate,
                                       std::vector<float>(static_cast<size_t>(seconds * rate)));
}

}  // namespace engine::testing
