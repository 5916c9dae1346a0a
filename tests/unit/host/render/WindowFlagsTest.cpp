// The player's --window flags, on SDL's offscreen video driver (no display needed); the
// run in a real desktop window is tests/e2e/window_smoke.sh.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"

namespace {

// One folder per test: ctest runs the tests of this file side by side.
std::filesystem::path TestDir() {
    return std::filesystem::path(CORVANE_TEST_TMP "/window-flags") /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

int RunSandbox(const std::string& environment, const std::string& flags) {
    const std::filesystem::path dir = TestDir();
    std::filesystem::create_directories(dir / "scripts");
    std::ofstream(dir / "scripts/Main.lua") << "function Main() end\n";
    const std::string command = environment + " '" + CORVANE_EXE + "' lua '" +
                                (dir / "scripts").string() + "' --persistent-dir '" +
                                (dir / "persistent").string() + "' " + flags + " > '" +
                                (dir / "output.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output() {
    std::ifstream in(TestDir() / "output.txt");
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowFlags, FramesAreDrawnAtTheWindowSize) {
    const std::filesystem::path png = TestDir() / "window.png";
    std::filesystem::remove(png);
    ASSERT_EQ(RunSandbox("SDL_VIDEODRIVER=offscreen",
                         "--window --window-size 64x48 --frames 3 "
                         "--screenshot '" +
                             png.string() + "' --screenshot-frame 2"),
              0)
        << Output();
    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string error;
    std::shared_ptr<engine::Texture> image = engine::Texture::Decode(bytes, "frame", "", error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->width(), 64);
    EXPECT_EQ(image->height(), 48);
}

TEST(WindowFlags, BadSizesAndNoDisplayAreRefused) {
    for (const char* size :
         {"0x100", "100", "100x", "x100", "-5x10", "16385x10", "10x10x10", "1e3x10", " 10x10"}) {
        EXPECT_NE(RunSandbox("SDL_VIDEODRIVER=offscreen",
                             std::string("--window --frames 1 --window-size '") + size + "'"),
                  0)
            << size;
        EXPECT_NE(Output().find("expected WIDTHxHEIGHT"), std::string::npos) << Output();
    }
    EXPECT_EQ(RunSandbox("DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11", "--window --frames 1"),
              1);
    EXPECT_NE(Output().find("--window: "), std::string::npos) << Output();
}

}  // namespace
