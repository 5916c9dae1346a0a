#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/Asset.h"

namespace engine {

// A decoded sound: interleaved 32-bit float samples in [-1, 1], all channels of one frame
// side by side. Decoded whole when loaded (WAV, Ogg Vorbis or MP3), so playback never
// touches the file again.
class AudioClip : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Audio;

    // Limits a decoded clip must keep to; a file claiming more is refused before its
    // samples are read.
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxSampleRate = 384000;
    static constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 26;  // 256 MiB of floats

    AudioClip(std::string assetPath, std::string bundleName, int channels, int sampleRate,
              std::vector<float> samples);

    // Decodes WAV (PCM or float), Ogg Vorbis or MP3, told apart by their contents. Null
    // with `error` set when the bytes are none of these or are damaged.
    static std::shared_ptr<AudioClip> Decode(std::span<const std::uint8_t> bytes,
                                             std::string assetPath, std::string bundleName,
                                             std::string& error);

    // The clip at `path` among the engine's built-in resources (see BuiltinResources.h),
    // tried as .wav, .ogg and .mp3. Null when there is none; a file that does not decode is
    // logged as an error naming it.
    static std::shared_ptr<AudioClip> LoadBuiltin(std::string_view path);

    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    std::uint64_t frames() const;
    // Seconds of sound.
    double length() const;
    const std::vector<float>& samples() const { return samples_; }

  private:
    void ReleaseContents() override;
    int channels_;
    int sampleRate_;
    std::vector<float> samples_;
};

}  // namespace engine
