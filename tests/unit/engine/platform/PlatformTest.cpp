/*
 * Exercises path mapping, file operations, stored preferences and device values, all of which
 * depend on the global Platform::Settings. The fixture swaps in default settings that point at
 * folders of its own and restores the former ones afterwards. Settings take effect at the next
 * call, so tests change the platform kind or a folder halfway through and simply carry on.
 * Warnings reach the fixture through the log sink, where Warned searches them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/platform/Device.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Preferences.h"

namespace engine {
namespace {

namespace stdfs = std::filesystem;

// Each test gets its own persistent and content folders and restores the settings after.
class PlatformTest : public ::testing::Test {
  protected:
    // The settings are saved before anything changes them, then replaced by defaults, so that
    // values set elsewhere in the process cannot influence a test.
    void SetUp() override {
        saved_ = Platform::Settings();
        root_ = stdfs::path(CORVANE_TEST_TMP) / "engine-platform" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        stdfs::remove_all(root_);
        stdfs::create_directories(root_ / "persistent");
        stdfs::create_directories(root_ / "content");
        PlatformSettings& s = Platform::Settings();
        s = PlatformSettings{};
        s.persistentDir = (root_ / "persistent").string();
        s.contentDir = (root_ / "content").string();
        // The sink holds a plain pointer to this fixture, so it has to be removed before the
        // fixture is destroyed.
        log::SetSink(&PlatformTest::Collect, this);
    }
    void TearDown() override {
        log::SetSink(nullptr, nullptr);
        // Closed here so that the next test opens a database in its own folder; the device values
        // are global as well and go back to their defaults.
        Preferences::Close();
        Device::ResetForTests();
        Platform::Settings() = saved_;
    }
    // Looks through the warnings of the whole test so far, so a match may stem from an earlier
    // call than the last one.
    bool Warned(const std::string& part) const {
        for (const std::string& w : warnings_) {
            if (w.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    stdfs::path root_;
    std::vector<std::string> warnings_;

  private:
    // Static, because the sink takes a plain function and passes the fixture back as `self`. The
    // text is copied, since a string_view owns nothing.
    static void Collect(log::Level level, std::string_view text, void* self) {
        if (level == log::Level::Warning) {
            static_cast<PlatformTest*>(self)->warnings_.emplace_back(text);
        }
    }
    PlatformSettings saved_;
};

TEST_F(PlatformTest, DriveCMapsBelowThePersistentDirectory) {
    const std::string drive = Platform::Settings().persistentDir + "/drive_c";
    struct Case {
        const char* in;
        std::string out;
    };
    // A drive path is one letter c of either case followed directly by a colon, so "cd:/x" passes
    // unchanged. Backslashes become slashes, "." and ".." are worked out ("a/./b/../c" gives
    // "a/c"), and a trailing slash survives except after the bare drive.
    const Case cases[] = {
        {"c:/corvane/", drive + "/corvane/"},
        {"C:/corvane/files.txt", drive + "/corvane/files.txt"},
        {"c:\\corvane\\lua\\x.kelbund", drive + "/corvane/lua/x.kelbund"},
        {"c:/", drive},
        {"c:", drive},
        {"c:/a/./b/../c", drive + "/a/c"},
        {"c:/../../etc/passwd", drive + "/etc/passwd"},  // cannot climb above the drive
        {"/tmp/elsewhere", "/tmp/elsewhere"},
        {"relative/path", "relative/path"},
        {"cd:/x", "cd:/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs::Resolve(c.in), c.out) << c.in;
    }
    // Once set, driveRoot replaces the folder below persistentDir, and no extra "drive_c" is added
    // to it.
    Platform::Settings().driveRoot = (root_ / "other").string();
    EXPECT_EQ(fs::Resolve("c:/corvane/"), (root_ / "other").string() + "/corvane/");

    // Writes through the drive land in the mapped folder.
    ASSERT_TRUE(fs::CreateDirectories("c:/corvane/lua"));
    ASSERT_TRUE(fs::WriteFile("c:/corvane/lua/a.kelbund", "bundle"));
    // Read by its real path, so the check does not depend on the mapping it is meant to prove.
    EXPECT_EQ(fs::ReadFile((root_ / "other/corvane/lua/a.kelbund").string()), "bundle");
}

TEST_F(PlatformTest, FileOperationsRoundTripAndReplaceAtomically) {
    const std::string dir = "c:/data";
    ASSERT_TRUE(fs::CreateDirectories(dir + "/sub/deeper"));
    EXPECT_TRUE(fs::IsDirectory(dir));
    // The length of 7 is given because the text has a zero inside; built from the literal alone,
    // the string would end after "one".
    ASSERT_TRUE(fs::WriteFile(dir + "/a.txt", std::string("one\0two", 7)));
    EXPECT_EQ(fs::ReadFile(dir + "/a.txt"), std::string("one\0two", 7));
    EXPECT_EQ(fs::FileSize(dir + "/a.txt"), 7u);
    ASSERT_TRUE(fs::WriteFile(dir + "/a.txt", "replaced"));
    EXPECT_EQ(fs::ReadFile(dir + "/a.txt"), "replaced");
    ASSERT_TRUE(fs::CopyFile(dir + "/a.txt", dir + "/sub/b.txt"));
    // Writing no bytes must still create a file. Its ending also keeps it out of the "*.txt"
    // listing below.
    ASSERT_TRUE(fs::WriteFile(dir + "/sub/deeper/c.bin", ""));
    ASSERT_TRUE(fs::MoveFile(dir + "/sub/b.txt", dir + "/sub/deeper/b.txt"));
    EXPECT_FALSE(fs::Exists(dir + "/sub/b.txt"));
    EXPECT_EQ(fs::ReadFile(dir + "/sub/deeper/b.txt"), "replaced");

    // Results keep the "c:/" form they were asked in and do not show the mapped folder; the
    // comparison fixes their order too.
    EXPECT_EQ(fs::ListFiles(dir, "*.txt", true),
              (std::vector<std::string>{"c:/data/a.txt", "c:/data/sub/deeper/b.txt"}));
    // The slash at the end of the folder is not doubled in the results, and without recursion "*"
    // gives files only, so "sub" is missing.
    EXPECT_EQ(fs::ListFiles(dir + "/", "*", false), std::vector<std::string>{"c:/data/a.txt"});
    EXPECT_EQ(fs::ListDirectories(dir), std::vector<std::string>{"c:/data/sub"});

    // No temporary is left behind, and failures leave the target alone.
    EXPECT_EQ(fs::ListFiles(dir, "*tmp*", true), std::vector<std::string>{});
    // WriteFile does not create folders on the way; CreateDirectories has to come first.
    EXPECT_FALSE(fs::WriteFile(dir + "/missing/x.txt", "x"));
    EXPECT_TRUE(Warned("its folder does not exist"));
    EXPECT_FALSE(fs::WriteFile(dir + "/sub", "x"));
    EXPECT_TRUE(fs::IsDirectory(dir + "/sub"));
    // With a missing source the copy must fail before it touches the target, which still reads
    // "replaced".
    EXPECT_FALSE(fs::CopyFile(dir + "/nope", dir + "/a.txt"));
    EXPECT_EQ(fs::ReadFile(dir + "/a.txt"), "replaced");
    // nullopt means there is no file; an existing empty file would give an empty string.
    EXPECT_EQ(fs::ReadFile(dir + "/nope"), std::nullopt);

    EXPECT_TRUE(fs::RemoveAll(dir + "/sub"));
    EXPECT_FALSE(fs::Exists(dir + "/sub/deeper/b.txt"));
    EXPECT_TRUE(fs::RemoveFile(dir + "/a.txt"));
    EXPECT_FALSE(fs::IsFile(dir + "/a.txt"));
}

TEST_F(PlatformTest, AndroidRefusesFileAccessToThePackageContent) {
    const std::string content = Platform::Settings().contentDir;
    stdfs::create_directories(root_ / "content/lua");
    // Written while the platform is still the desktop, because the same call is refused once the
    // kind is Android.
    ASSERT_TRUE(fs::WriteFile(content + "/files.txt", "list"));
    ASSERT_TRUE(fs::IsFile(content + "/files.txt"));  // desktop: an ordinary folder

    Platform::Settings().kind = PlatformKind::Android;
    EXPECT_TRUE(fs::IsUnderContentDir(content));
    // Paths are worked out before they are compared: "lua/.." stays inside the content folder,
    // while "/../persistent" leaves it.
    EXPECT_TRUE(fs::IsUnderContentDir(content + "/lua/../files.txt"));
    EXPECT_FALSE(fs::IsUnderContentDir(content + "/../persistent/x"));
    // Starting with the same characters is not enough: the match has to end at a path separator.
    EXPECT_FALSE(fs::IsUnderContentDir(content + "-sibling/x"));

    // The file is still on disk; from here each query must answer as if it were not.
    EXPECT_FALSE(fs::Exists(content + "/files.txt"));
    EXPECT_FALSE(fs::IsFile(content + "/files.txt"));
    EXPECT_FALSE(fs::IsDirectory(content));
    EXPECT_EQ(fs::ReadFile(content + "/files.txt"), std::nullopt);
    EXPECT_FALSE(fs::FileSize(content + "/files.txt").has_value());
    EXPECT_TRUE(fs::ListFiles(content, "*", true).empty());
    EXPECT_FALSE(fs::WriteFile(content + "/new.txt", "x"));
    // The target folder is writable, so only the source can be the reason for the refusal.
    EXPECT_FALSE(fs::CopyFile(content + "/files.txt", Platform::Settings().persistentDir + "/f"));
    EXPECT_FALSE(fs::RemoveAll(content));
    EXPECT_TRUE(Warned("readable only through a web request"));

    // The content is untouched and other folders still work.
    Platform::Settings().kind = PlatformKind::Desktop;
    // Back on the desktop the real state shows: the refused RemoveAll deleted nothing and the
    // refused write left no file.
    EXPECT_EQ(fs::ReadFile(content + "/files.txt"), "list");
    EXPECT_FALSE(fs::Exists(content + "/new.txt"));
    Platform::Settings().kind = PlatformKind::Android;
    EXPECT_TRUE(fs::WriteFile(Platform::Settings().persistentDir + "/ok.txt", "ok"));
}

TEST_F(PlatformTest, PreferencesRoundTripAndPersist) {
    EXPECT_FALSE(Preferences::HasKey("music"));
    EXPECT_EQ(Preferences::GetInt("music", 7), 7);
    Preferences::SetInt("music", 1);
    // The quote and the SQL inside the name must be stored as plain text; were they run as a
    // statement, the reads that follow would fail.
    Preferences::SetString("name", "玩家'; DROP TABLE preferences; --");
    Preferences::SetString("empty", "");
    EXPECT_EQ(Preferences::GetInt("music"), 1);
    EXPECT_EQ(Preferences::GetString("name"), "玩家'; DROP TABLE preferences; --");
    // A key set to an empty string exists, so HasKey can tell it from one that was never set.
    EXPECT_TRUE(Preferences::HasKey("empty"));
    // A key holds one type; read as the other it gives the default.
    EXPECT_EQ(Preferences::GetString("music", "d"), "d");
    EXPECT_EQ(Preferences::GetInt("name", -1), -1);
    Preferences::SetString("music", "loud");  // replaces value and type
    EXPECT_EQ(Preferences::GetInt("music", -1), -1);
    Preferences::Save();

    Preferences::Close();  // as a new process would
    // The database was closed, so this read has to open it again and takes the value from disk,
    // not from memory.
    EXPECT_EQ(Preferences::GetString("music"), "loud");
    Preferences::DeleteKey("music");
    EXPECT_FALSE(Preferences::HasKey("music"));
    EXPECT_TRUE(Preferences::HasKey("name"));
    Preferences::DeleteAll();
    EXPECT_FALSE(Preferences::HasKey("name"));
    // DeleteAll empties the store but leaves its file in place.
    EXPECT_TRUE(stdfs::exists(root_ / "persistent/preferences.sqlite"));

    // Another persistent directory is another install.
    Preferences::SetInt("sound", 1);
    // No Close here: the changed folder alone must lead to a different store, where "sound" was
    // never set.
    Platform::Settings().persistentDir = (root_ / "second").string();
    EXPECT_FALSE(Preferences::HasKey("sound"));
}

TEST_F(PlatformTest, DeviceValuesAreDeterministic) {
    const std::string id = Device::UniqueIdentifier();
    // 32 lower-case hex digits, and the same ones at each call.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    Platform::Settings().persistentDir += "/";  // the same folder written differently
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    // The identifier follows the persistent folder, so another folder counts as another device.
    Platform::Settings().persistentDir = (root_ / "other").string();
    EXPECT_NE(Device::UniqueIdentifier(), id);

    EXPECT_FALSE(Device::Model().empty());
    EXPECT_FALSE(Device::OperatingSystem().empty());
    Platform::Settings().kind = PlatformKind::Android;
    EXPECT_NE(Device::OperatingSystem().find("Android"), std::string::npos);

    // The default, which holds until a test sets another value; TearDown brings it back.
    EXPECT_EQ(Device::Reachability(), NetworkReachability::ViaLocalArea);
    Device::SetReachability(NetworkReachability::NotReachable);
    EXPECT_EQ(Device::Reachability(), NetworkReachability::NotReachable);
    EXPECT_EQ(Device::VibrateCount(), 0);
    // A desktop has nothing to shake, so the calls are counted and the count is what can be
    // checked.
    Device::Vibrate();
    Device::Vibrate();
    EXPECT_EQ(Device::VibrateCount(), 2);
    Device::SetCopyBuffer("复制");
    EXPECT_EQ(Device::CopyBuffer(), "复制");
}

}  // namespace
}  // namespace engine
