/*
 * Resets the state that shell tests share and gives each test its own folder tree, so neither
 * leftover files nor changed settings reach the next one. Tests that need the game manager object
 * create it themselves with MakeGameManager.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Platform.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/Util.h"

// A fresh process for each test: empty scenes, an empty registry and controller, and
// the platform's directories in a scratch folder of the test's own.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
        Corvane::LuaManager::sandboxDir.clear();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together make the folder unique within the run.
        root = std::string(CORVANE_TEST_TMP) + "/shell/" + info->test_suite_name() + "." +
               info->name();
        // Clears what an earlier run of the same test left behind.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/persistent");
        std::filesystem::create_directories(root + "/content");
        engine::PlatformSettings& s = engine::Platform::Settings();
        // Starts from default settings, which also undoes a platform kind set by an earlier test.
        s = engine::PlatformSettings{};
        s.persistentDir = root + "/persistent";
        s.contentDir = root + "/content";
        s.appDataDir = root + "/app/Assets";
    }

    void TearDown() override {
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
    }

    // AppFacade::AppGameManager() finds this object afterwards.
    engine::SceneObject* MakeGameManager() { return engine::SceneObject::Create("GameManager"); }

    std::string root;
};
