// The player's --window flags, on SDL's offscreen video driver (no display needed); the
// run in a real desktop window is tests/e2e/window_smoke.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/assets/Asset.h"
#include "support/ImageFile.h"
#include "tests/unit/host/render/EmptySandbox.h"

namespace {

const char* const kFolder = "window-flags";

std::filesystem::path TestDir() {
    return empty_sandbox::TestDir(kFolder);
}
// The assignments stand in front of the command, so they hold for that one process and leave the
// test's own environment alone.
int RunSandbox(const std::string& environment, const std::string& flags) {
    return empty_sandbox::Run(kFolder, environment, flags);
}
std::string Output() {
    return empty_sandbox::Output(kFolder);
}

// The written picture must have the size asked for on the command line, 64x48, which shows that
// drawing follows the window.
TEST(WindowFlags, FramesAreDrawnAtTheWindowSize) {
    const std::filesystem::path png = TestDir() / "window.png";
    std::filesystem::remove(png);
    ASSERT_EQ(RunSandbox("SDL_VIDEODRIVER=offscreen",
                         "--window --window-size 64x48 --frames 3 "
                         "--screenshot '" +
                             png.string() + "' --screenshot-frame 2"),
              0)
        << Output();
    std::string error;
    std::shared_ptr<engine::Texture> image = testsupport::DecodeImageFile(png.string(), error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->width(), 64);
    EXPECT_EQ(image->height(), 48);
}

TEST(WindowFlags, BadSizesAndNoDisplayAreRefused) {
    // Covers a zero, missing parts, a negative and a too large width, a third part, an exponent
    // and a leading blank.
    for (const char* size :
         {"0x100", "100", "100x", "x100", "-5x10", "16385x10", "10x10x10", "1e3x10", " 10x10"}) {
        // The quotes keep the blank in " 10x10" inside one shell argument, so the player's own
        // parser sees it.
        EXPECT_NE(RunSandbox("SDL_VIDEODRIVER=offscreen",
                             std::string("--window --frames 1 --window-size '") + size + "'"),
                  0)
            << size;
        // Each run overwrites output.txt, so this reads the message of the current size only.
        EXPECT_NE(Output().find("expected WIDTHxHEIGHT"), std::string::npos) << Output();
    }
    // Forcing x11 with both display variables empty makes opening the window fail even on a
    // machine with a desktop.
    EXPECT_EQ(RunSandbox("DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER=x11", "--window --frames 1"),
              1);
    EXPECT_NE(Output().find("--window: "), std::string::npos) << Output();
}

}  // namespace
