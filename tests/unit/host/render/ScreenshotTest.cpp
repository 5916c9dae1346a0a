// The player's --screenshot flags: frames drawn offscreen, one written as a PNG.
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
    return std::filesystem::path(CORVANE_TEST_TMP "/screenshot") /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

int RunSandbox(const std::string& flags) {
    const std::filesystem::path dir = TestDir();
    std::filesystem::create_directories(dir / "scripts");
    std::ofstream(dir / "scripts/Main.lua") << "function Main() end\n";
    const std::string command = std::string("'") + CORVANE_EXE + "' lua '" +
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

TEST(Screenshot, TheChosenFrameIsWrittenAsAPngAndTheRunThenEnds) {
    const std::filesystem::path png = TestDir() / "frame.png";
    std::filesystem::remove(png);
    ASSERT_EQ(RunSandbox("--screenshot '" + png.string() + "' --screenshot-frame 3"), 0)
        << Output();
    std::ifstream in(png, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string error;
    std::shared_ptr<engine::Texture> image = engine::Texture::Decode(bytes, "frame", "", error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 720);
    EXPECT_EQ(image->pixels()[0], 0);  // the clear colour: black
    EXPECT_EQ(image->pixels()[3], 255);
}

TEST(Screenshot, ARunEndingBeforeTheFrameOrAnUnwritableFileFails) {
    const std::filesystem::path png = TestDir() / "late.png";
    std::filesystem::remove(png);
    EXPECT_EQ(RunSandbox("--frames 2 --screenshot '" + png.string() + "' --screenshot-frame 5"), 1);
    EXPECT_NE(Output().find("the run ended after 2 frames, before frame 5"), std::string::npos)
        << Output();
    EXPECT_FALSE(std::filesystem::exists(png));

    EXPECT_EQ(RunSandbox("--screenshot '" + (TestDir() / "missing/dir/x.png").string() + "'"), 1);
    EXPECT_NE(Output().find("cannot write"), std::string::npos) << Output();
    EXPECT_NE(RunSandbox("--screenshot x.png --screenshot-frame 0"), 0);
}

}  // namespace
