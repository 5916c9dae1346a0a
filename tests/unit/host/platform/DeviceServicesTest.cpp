// Clipboard, battery and push notifications as scripts see them on each platform.
#include <fstream>
#include <string>

#include "PlatformFixture.h"
#include "engine/platform/ProcessActivity.h"
#include "host/platform/ClipBoard.h"

namespace {

using Corvane::BatteryLevel;
using Corvane::ClipBoard;

// Points sysRoot at the scratch folder, so the absolute capacity path resolves to a file the test
// can write, then feeds it good and bad contents. The fixture has already chosen Android, the
// platform on which the file is read.
TEST_F(PlatformTest, BatteryLevelOnAndroidReadsTheCapacityFile) {
    engine::Platform::Settings().sysRoot = root + "/sys-root";
    const std::string file = root + "/sys-root" + BatteryLevel::kCapacityFile;
    // An ofstream does not create folders. Without this the writes below would fail silently and
    // each case would meet a missing file.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    struct Case {
        const char* content;
        // Blanks around the number are accepted, but the rest must be a number as a whole: "87%"
        // gives 0, not 87, just like "abc" and an empty file.
        float level;
    } cases[] = {{"87\n", 87}, {"  100 \n", 100}, {"0", 0}, {"abc\n", 0}, {"87%\n", 0}, {"", 0}};
    for (const Case& c : cases) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the level is read.
        std::ofstream(file, std::ios::trunc) << c.content;
        lines.clear();
        EXPECT_EQ(BatteryLevel::GetBatteryLevel(), c.level) << c.content;
    }
    // Emptied so that the single line counted below can only come from reading the missing file.
    lines.clear();
    std::filesystem::remove(file);
    EXPECT_EQ(BatteryLevel::GetBatteryLevel(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, engine::log::Level::Info);
    // rfind with position 0 matches only at the start, so the rest of the message is free to vary.
    EXPECT_EQ(lines[0].second.rfind("Failed to read battery power; ", 0), 0u) << lines[0].second;

    // The file is gone by now, so 100 shows that the desktop answer does not depend on it.
    engine::Platform::Settings().kind = engine::PlatformKind::Desktop;
    EXPECT_EQ(BatteryLevel::GetBatteryLevel(), 100);
}

TEST_F(PlatformTest, ClipboardRoundTripOnEachPlatform) {
    // Desktop: the engine's copy buffer.
    engine::Platform::Settings().kind = engine::PlatformKind::Desktop;
    ClipBoard::CopyToClipboard("桌面 text");
    EXPECT_EQ(ClipBoard::ReadFromClipborad(), "桌面 text");
    EXPECT_EQ(engine::Device::CopyBuffer(), "桌面 text");
    // iOS: none.
    engine::Platform::Settings().kind = engine::PlatformKind::IPhone;
    ClipBoard::CopyToClipboard("ignored");
    EXPECT_EQ(ClipBoard::ReadFromClipborad(), "");
    // Android: the activity, here a phone played by another process.
    engine::Platform::Settings().kind = engine::PlatformKind::Android;
    const std::string plan = root + "/plan.json";
    std::ofstream(plan) << R"({"methods": {}})";
    std::string why;
    auto phone = engine::ProcessActivity::Start(
        std::string("python3 ") + CORVANE_SOURCE_DIR + "/tests/support/activity_phone.py " + plan,
        std::chrono::milliseconds(2000), why);
    // Stops here with the reason when the process did not start, before a null activity could be
    // installed.
    ASSERT_TRUE(phone) << why;
    engine::NativeActivity::Install(phone);
    // The direct calls above work without managers, but Lua() needs the script manager that
    // start-up creates.
    StartUp();
    Lua().DoString(R"(
        ClipBoard.CopyToClipboard("手机 clip")
        assert(ClipBoard.ReadFromClipborad() == "手机 clip")
    )");
    // The text is still the one from the desktop step, so neither the iOS copy nor the Android one
    // wrote to this buffer.
    EXPECT_EQ(engine::Device::CopyBuffer(), "桌面 text");  // untouched on Android
}

// The two directions treat an activity error differently: a copy raises it as a Lua error that
// pcall catches, while a read swallows it and returns an empty string.
TEST_F(PlatformTest, ClipboardErrorsReachCopyButReadGivesEmpty) {
    activity->SetError("TextToClipboard", "no clipboard service");
    activity->SetError("GetText", "no clipboard service");
    StartUp();
    Lua().DoString(R"(
        local ok, err = pcall(ClipBoard.CopyToClipboard, "x")
        assert(not ok and err:find("no clipboard service"), tostring(err))
        assert(ClipBoard.ReadFromClipborad() == "")
    )");
}

// Odd numbers such as 25 and -1, a table, or no arguments at all must raise no error, and the
// recorded calls must stay empty.
TEST_F(PlatformTest, PushManagerKeepsItsSurfaceAndDoesNothing) {
    StartUp();
    Lua().DoString(R"(
        local push = Corvane.LuaHelper.GetPushManager()
        push:NotificationMessage("早安", 8, 30, true)
        push:AddNotificationMessage("x", 25, -1, false)
        push:IOSNotificationMessage("x", {year = 2026}, true)
        push:NotificationMessage()
        assert(push:GetDeviceToken() == nil)
        assert(push:GetDeviceToken() == nil)
        local b = BatteryLevel.New()
        assert(type(b) == "userdata")
    )");
    EXPECT_TRUE(activity->calls().empty());
}

}  // namespace
