// The player's --screenshot flags: frames drawn offscreen, one written as a PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/assets/Asset.h"
#include "support/ImageFile.h"
#include "tests/unit/host/render/EmptySandbox.h"

namespace {

const char* const kFolder = "screenshot";

std::filesystem::path TestDir() {
    return empty_sandbox::TestDir(kFolder);
}
int RunSandbox(const std::string& flags) {
    return empty_sandbox::Run(kFolder, "", flags);
}
std::string Output() {
    return empty_sandbox::Output(kFolder);
}

TEST(Screenshot, TheChosenFrameIsWrittenAsAPngAndTheRunThenEnds) {
    const std::filesystem::path png = TestDir() / "frame.png";
    // A picture left by an earlier run must not pass for a new one.
    std::filesystem::remove(png);
    // No --frames is given, so the run has to end by itself once frame 3 is written; otherwise
    // this call would not return.
    ASSERT_EQ(RunSandbox("--screenshot '" + png.string() + "' --screenshot-frame 3"), 0)
        << Output();
    std::string error;
    std::shared_ptr<engine::Texture> image = testsupport::DecodeImageFile(png.string(), error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 720);
    EXPECT_EQ(image->pixels()[0], 0);  // the clear colour: black
    // Bytes 0 and 3 are the red and alpha of the first pixel: black, but opaque.
    EXPECT_EQ(image->pixels()[3], 255);
}

// Covers a frame that is never reached, a folder that does not exist and a frame number of 0.
TEST(Screenshot, ARunEndingBeforeTheFrameOrAnUnwritableFileFails) {
    const std::filesystem::path png = TestDir() / "late.png";
    std::filesystem::remove(png);
    // Two frames are run but the fifth is wanted, so the exit status is 1 and no file may appear.
    EXPECT_EQ(RunSandbox("--frames 2 --screenshot '" + png.string() + "' --screenshot-frame 5"), 1);
    EXPECT_NE(Output().find("the run ended after 2 frames, before frame 5"), std::string::npos)
        << Output();
    EXPECT_FALSE(std::filesystem::exists(png));

    // The parent folders are deliberately not created.
    EXPECT_EQ(RunSandbox("--screenshot '" + (TestDir() / "missing/dir/x.png").string() + "'"), 1);
    EXPECT_NE(Output().find("cannot write"), std::string::npos) << Output();
    EXPECT_NE(RunSandbox("--screenshot x.png --screenshot-frame 0"), 0);
}

}  // namespace
