#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"

namespace engine::testing {

// A sound file made in memory by libsndfile's encoders: `format` is an SF_FORMAT_*
// combination, `samples` interleaved floats.
std::vector<std::uint8_t> EncodeSound(int format, int channels, int rate,
                                      const std::vector<float>& samples);

// Mono test signal: `silentFrames` of silence, then a 441 Hz tone at half amplitude.
std::vector<float> SilenceThenTone(int silentFrames, int toneFrames, int rate);

// A clip of `seconds` of silence, made in code (not decoded).
std::shared_ptr<AudioClip> SilentClip(double seconds, std::string name = "clip.wav");

}  // namespace engine::testing
