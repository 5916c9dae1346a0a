/*
 * Gives each Util test a clean start by resetting the engine, device, layers, clock, header table
 * and platform settings, which are shared by the whole process. SetUp points the platform at a
 * scratch folder named after the running test, and TearDown resets the shared state again and
 * deletes the folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/Application.h"
#include "engine/physics/Layers.h"
#include "engine/platform/Device.h"
#include "engine/platform/Platform.h"
#include "host/shell/Util.h"
#include "host/shell/UtilClock.h"

// A fresh engine, platform and Util state per test, with a scratch folder of its own.
class UtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Application::Reset();
        engine::Device::ResetForTests();
        engine::Layers::Reset();
        Corvane::DeviceClock::FreezeForTests(std::nullopt);
        Corvane::Util::BeginWWWHeader();
        Corvane::Util::ResetDataPath();
        // MacAddressFile is a static that tests may redirect, so its value is kept for TearDown to
        // put back.
        savedMacFile = Corvane::Util::MacAddressFile;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root =
            std::string(CORVANE_TEST_TMP) + "/util/" + info->test_suite_name() + "." + info->name();
        // Clears what an interrupted earlier run may have left.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/persistent");
        engine::PlatformSettings& s = engine::Platform::Settings();
        // The defaults must be assigned before the folders, or they would wipe them out.
        s = engine::PlatformSettings{};
        s.persistentDir = root + "/persistent";
        s.contentDir = root + "/content";
    }

    void TearDown() override {
        engine::Application::Reset();
        engine::Device::ResetForTests();
        engine::Layers::Reset();
        Corvane::DeviceClock::FreezeForTests(std::nullopt);
        Corvane::Util::BeginWWWHeader();
        Corvane::Util::MacAddressFile = savedMacFile;
        engine::Platform::Settings() = engine::PlatformSettings{};
        std::filesystem::remove_all(root);
    }

    std::string root;
    std::string savedMacFile;
};
