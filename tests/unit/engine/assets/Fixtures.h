#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Small hand-made assets and scratch folders for the bundle tests.
namespace fixtures {

std::filesystem::path ScratchDir(const std::string& name);
std::vector<std::uint8_t> Bytes(std::string_view text);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A w x h PNG whose pixel (x, y) is (x, y, 7, 255).
std::vector<std::uint8_t> Png(int w, int h);
// A 16-bit PCM WAV with `frames` frames of `channels` channels.
std::vector<std::uint8_t> Wav(int channels, int rate, int frames);
std::vector<std::uint8_t> FontFile();

}  // namespace fixtures
