/*
 * Checks MD5 digests of strings against fixed hex values, then uses the string digest as the
 * reference for files holding the same bytes. Files go below a scratch folder named after the
 * process id, so parallel test processes do not collide. The later tests change the process-wide
 * platform settings, which decide how a path is looked up, and the fixture puts the defaults back
 * and removes the folder after each test.
 */
#include "host/content/Md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/platform/Platform.h"

namespace {

namespace fs = std::filesystem;

fs::path ScratchDir() {
    return fs::path(CORVANE_TEST_TMP) / ("md5-" + std::to_string(::getpid()));
}

class Md5 : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so changed settings do not leak into the next test.
    // remove_all accepts a folder that was not created.
    void TearDown() override {
        engine::Platform::Settings() = engine::PlatformSettings{};
        fs::remove_all(ScratchDir());
    }
};

// The name may contain folders, which are created first. The temporary stream closes at the end of
// its statement, so the bytes are written out before the path is returned.
fs::path WriteFile(const std::string& name, const std::string& bytes) {
    fs::path path = ScratchDir() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

TEST_F(Md5, TextDigestsAreLowerCaseHex) {
    EXPECT_EQ(Corvane::Md5Text(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Corvane::Md5Text("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The UTF-8 bytes of "更新".
    EXPECT_EQ(Corvane::Md5Text("\xE6\x9B\xB4\xE6\x96\xB0"), "32ac152be1911e9360047dcb0898cf70");
    // A digest whose first byte is below 0x10 keeps its leading zero.
    EXPECT_EQ(Corvane::Md5Text("jk8ssl"), "0000000018e6137ac2caab16074784a6");
}

TEST_F(Md5, FileDigestEqualsTextDigestOfTheSameBytes) {
    EXPECT_EQ(Corvane::Md5File(WriteFile("empty", "").string()), Corvane::Md5Text(""));
    // The explicit length keeps the leading zero byte; without it the string would end there and
    // be empty.
    std::string binary("\0\x01\xff\r\n", 5);
    EXPECT_EQ(Corvane::Md5File(WriteFile("binary", binary).string()), Corvane::Md5Text(binary));
    // Larger than one read buffer.
    std::string large(3 * (1 << 20) + 17, '\0');
    // i * 31 alone repeats every 256 bytes; the shift adds one per 512 bytes, so neighbouring
    // blocks differ.
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 31 + (i >> 9));
    }
    EXPECT_EQ(Corvane::Md5File(WriteFile("large", large).string()), Corvane::Md5Text(large));
}

TEST_F(Md5, FileFailuresRaiseTheMd5fileError) {
    const std::string missing = (ScratchDir() / "no-such-file").string();
    const std::string directory = ScratchDir().string();
    fs::create_directories(directory);
    for (const std::string& path : {missing, directory}) {
        try {
            Corvane::Md5File(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("md5file() fail, error:")) << what;
            EXPECT_NE(what.find(path), std::string::npos) << what;
        }
    }
}

TEST_F(Md5, FilesAreReadThroughTheFileLayer) {
    engine::Platform::Settings() = engine::PlatformSettings{};
    engine::Platform::Settings().driveRoot = (ScratchDir() / "drive").string();
    WriteFile("drive/corvane/a.kelbund", "abc");
    EXPECT_EQ(Corvane::Md5File("c:/corvane/a.kelbund"), "900150983cd24fb0d6963f7d28e17f72");

    // On a phone the package content is reachable only through web requests.
    engine::Platform::Settings().kind = engine::PlatformKind::Android;
    engine::Platform::Settings().contentDir = (ScratchDir() / "content").string();
    const std::string packaged = WriteFile("content/files.txt", "abc").string();
    EXPECT_THROW(Corvane::Md5File(packaged), std::runtime_error);
    // The same path reads correctly again with default settings, so the throw came from the
    // platform kind and not from the file.
    engine::Platform::Settings() = engine::PlatformSettings{};
    EXPECT_EQ(Corvane::Md5File(packaged), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
