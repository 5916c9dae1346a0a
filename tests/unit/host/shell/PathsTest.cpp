/*
 * Checks which folders Util reports for each platform kind and what CheckRuntimeFile answers as
 * the needed files appear. The data path is computed on first use and then kept, so a test has to
 * set the platform kind before it first asks, or call ResetDataPath in between.
 */
#include "ShellFixture.h"
#include "engine/platform/FileSystem.h"

using namespace Corvane;

TEST_F(ShellTest, DataPathFollowsThePlatform) {
    struct Case {
        engine::PlatformKind kind;
        std::string expected;
    };
    const Case cases[] = {
        {engine::PlatformKind::Android, root + "/persistent/corvane/"},
        {engine::PlatformKind::IPhone, root + "/persistent/corvane/"},
        {engine::PlatformKind::EditorMac, root + "/app/corvane/"},
        {engine::PlatformKind::EditorWindows, "c:/corvane/"},
        // The desktop player uses the per-install directory too (a drive path would be
        // a relative folder here).
        {engine::PlatformKind::Desktop, root + "/persistent/corvane/"},
    };
    for (const Case& c : cases) {
        engine::Platform::Settings().kind = c.kind;
        Util::ResetDataPath();
        EXPECT_EQ(Util::DataPath(), c.expected) << engine::Platform::Name(c.kind);
        // Fixed at its first computation.
        engine::Platform::Settings().kind = engine::PlatformKind::Android;
        // Equal addresses show that the same stored string is returned each time, not a new one.
        EXPECT_EQ(&Util::DataPath(), &Util::DataPath());
        EXPECT_EQ(Util::DataPath(), c.expected);
    }
}

TEST_F(ShellTest, DriveDataPathStaysInsideTheSandbox) {
    engine::Platform::Settings().kind = engine::PlatformKind::EditorWindows;
    ASSERT_EQ(Util::DataPath(), "c:/corvane/");
    ASSERT_TRUE(engine::fs::CreateDirectories(Util::DataPath()));
    ASSERT_TRUE(engine::fs::WriteFile(Util::DataPath() + "files.txt", "x"));
    EXPECT_TRUE(Util::IsFileInDataPath("files.txt"));
    // The standard library does not know the engine's mapping of drive paths, so the path is
    // resolved before it is asked about.
    EXPECT_TRUE(std::filesystem::exists(engine::fs::Resolve("c:/corvane/files.txt")));
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // resolved path begins with root.
    EXPECT_EQ(engine::fs::Resolve("c:/corvane/files.txt").rfind(root, 0), 0u);
}

TEST_F(ShellTest, ContentPathsAndRuntimeCheck) {
    EXPECT_EQ(Util::AppContentPath(), root + "/content/");
    EXPECT_EQ(Util::GetStreamingPath(), Util::AppContentPath());
    EXPECT_EQ(Util::GetRelativePath(), "file://" + Util::DataPath());
    // With the fixture's default platform kind the check passes without any files.
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);

    // As the Mac editor the check works in steps: -1 until the packaged files.txt exists, -2 until
    // the generated binding folder has a file, then 0.
    engine::Platform::Settings().kind = engine::PlatformKind::EditorMac;
    EXPECT_EQ(Util::CheckRuntimeFile(), -1);
    const std::string packaged = root + "/app/Assets/StreamingAssets/";
    std::filesystem::create_directories(packaged);
    ASSERT_TRUE(engine::fs::WriteFile(packaged + "files.txt", "x"));
    EXPECT_EQ(Util::CheckRuntimeFile(), -2);
    ASSERT_TRUE(engine::fs::CreateDirectories(AppConst::FrameworkRoot() + "/binding/generated"));
    ASSERT_TRUE(
        engine::fs::WriteFile(AppConst::FrameworkRoot() + "/binding/generated/Wrap.cpp", "x"));
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);
}
