/*
 * Gives each test a fresh host: global state reset, an empty scratch folder, default settings
 * turned to Android, and a recording activity in place of a phone. A test may first change the
 * settings or the activity, then calls StartUp, after which Lua() and Avatars() can be used.
 * Answers given to the activity are followed by Frames() before their effect is checked. Log lines
 * pass through Collect into `lines`, which Logged() searches. TearDown undoes the global changes,
 * so that the next test in the same process starts clean.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "binding/core/LuaState.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/Device.h"
#include "engine/platform/NativeActivity.h"
#include "engine/platform/Platform.h"
#include "engine/platform/RecordingActivity.h"
#include "host/framework/Facade.h"
#include "host/platform/AvatarManager.h"
#include "host/platform/PaymentManager.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

// The managers of a full start on a scratch data directory, emulated Android with a
// recording activity (tests that want another activity or platform install it), the
// log collected.
class PlatformTest : public ::testing::Test {
  protected:
    // The singletons outlive a test, so they are reset here as well as in TearDown; a test then
    // does not depend on what ran before it.
    void SetUp() override {
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
        Corvane::PaymentManager::ResetForTests();
        Corvane::AvatarManager::ResetForTests();
        engine::Device::ResetForTests();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make the folder unique, so tests running side by side do not disturb
        // each other's files.
        root = std::string(CORVANE_TEST_TMP) + "/platform/" + info->test_suite_name() + "." +
               info->name();
        // Clears what an earlier run of the same test left behind.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/persistent");
        std::filesystem::create_directories(root + "/content");
        engine::PlatformSettings& s = engine::Platform::Settings();
        // Back to defaults first, so that a field not set below, such as sysRoot, cannot carry
        // over.
        s = engine::PlatformSettings{};
        s.kind = engine::PlatformKind::Android;
        s.persistentDir = root + "/persistent";
        s.contentDir = root + "/content";
        activity = std::make_shared<engine::RecordingActivity>();
        engine::NativeActivity::Install(activity);
        engine::log::SetSink(&PlatformTest::Collect, this);
    }

    void TearDown() override {
        // The sink holds a raw pointer to this fixture, so it must be detached before the fixture
        // is destroyed. Doing it first also keeps the clean-up's own log lines out.
        engine::log::SetSink(nullptr, nullptr);
        // Releases whichever activity is installed, including one the test put in place of the
        // recording one.
        engine::NativeActivity::Install(nullptr);
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::PaymentManager::ResetForTests();
        Corvane::AvatarManager::ResetForTests();
        Corvane::Util::ResetDataPath();
        Corvane::AppConst::AvatarServer = "";
        engine::Device::ResetForTests();
        engine::Platform::Settings() = engine::PlatformSettings{};
    }

    // The start-up command's managers on "GameManager"; the script host is ready.
    void StartUp() {
        engine::SceneObject::Create("GameManager");
        Corvane::AppFacade::Instance().StartUp();
    }

    // Valid only after StartUp: the manager pointer is dereferenced without a check.
    binding::LuaState& Lua() {
        return *Corvane::AppFacade::Instance()
                    .GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua)
                    ->lua;
    }

    Corvane::AvatarManager* Avatars() {
        return Corvane::AppFacade::Instance().GetManager<Corvane::AvatarManager>(
            Corvane::ManagerName::Avatar);
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::Application::Instance().RunFrame();
        }
    }

    // Lines logged at `level` that hold `part`.
    int Logged(engine::log::Level level, const std::string& part) const {
        int n = 0;
        for (const auto& [l, text] : lines) {
            // Counts lines, not occurrences: a line holding the text twice adds one.
            n += (l == level && text.find(part) != std::string::npos) ? 1 : 0;
        }
        return n;
    }

    std::string DataDir() const { return Corvane::Util::DataPath(); }

    std::string root;
    // Shared with NativeActivity, so tests can still set answers and read calls after it is
    // installed.
    std::shared_ptr<engine::RecordingActivity> activity;
    std::vector<std::pair<engine::log::Level, std::string>> lines;

  private:
    // Static, because the sink takes a plain function and a user pointer; `self` must be the
    // fixture passed in SetUp. The text is copied so that it outlasts the call.
    static void Collect(engine::log::Level level, std::string_view text, void* self) {
        static_cast<PlatformTest*>(self)->lines.emplace_back(level, std::string(text));
    }
};
