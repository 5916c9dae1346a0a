/*
 * Builds test inputs in memory and gives each test a disk folder to put them in. Png and Wav
 * return complete encoded files as byte vectors, so a test can hand them to a bundle writer or a
 * decoder without touching the disk. The functions share no state apart from the file system.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "Fixtures.h"

#include <stb_image_write.h>

#include <fstream>
#include <iterator>

namespace fixtures {

std::filesystem::path ScratchDir(const std::string& name) {
    // CTest runs test cases as parallel processes: each gets a folder of its own.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                        : std::string("process");
    // The process id keeps apart two runs of the same test at the same time; remove_all below then
    // clears what an earlier process with that id left behind.
    owner += "." + std::to_string(::getpid());
    auto dir = std::filesystem::path(CORVANE_TEST_TMP) / "engine-assets" / owner / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Png(int w, int h) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Coordinates wrap at one byte: x = 300 is stored as 44.
            pixels.insert(pixels.end(),
                          {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
        }
    }
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
            auto* p = static_cast<std::uint8_t*>(data);
            // Appends, so output handed over in several pieces still joins up.
            v->insert(v->end(), p, p + size);
        },
        &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

namespace {
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, as RIFF wants: 36 becomes 24 00 00 00 in hex.
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    }
}
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
}  // namespace

std::vector<std::uint8_t> Wav(int channels, int rate, int frames) {
    const std::uint32_t dataSize = static_cast<std::uint32_t>(frames * channels * 2);
    std::vector<std::uint8_t> v = Bytes("RIFF");
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data header, then the samples. Wav(1, 8000, 8) has 16 sample bytes, so this is 52 and the
    // whole file is 60.
    Put32(v, 36 + dataSize);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(v, 16);
    Put16(v, 1);
    Put16(v, static_cast<std::uint16_t>(channels));
    Put32(v, static_cast<std::uint32_t>(rate));
    Put32(v, static_cast<std::uint32_t>(rate * channels * 2));
    Put16(v, static_cast<std::uint16_t>(channels * 2));
    Put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32(v, dataSize);
    v.resize(v.size() + dataSize, 0);
    return v;
}

std::vector<std::uint8_t> FontFile() {
    return ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

}  // namespace fixtures
