/*
 * Runs the network manager inside a host driven by a Lua script. SetUp resets the process-wide
 * state and gives the test its own directories; a test then calls Start, which writes the script
 * and brings up the managers, and steps frames with RunUntil or RunUntilRecorded. The script
 * reports back through Record, whose entries Recorded fetches as one string. Since lua and net are
 * null until Start sets them, reading the records has to come after it.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "binding/core/Stack.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/framework/Facade.h"
#include "host/network/NetworkEventQueue.h"
#include "host/network/NetworkManager.h"
#include "host/network/SocketCommand.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

// A fresh process per test with the managers start-up would give the network: the
// "DispatchMessage" command, the script host running the test's Main.lua, then the
// network manager. Log lines are recorded.
class NetMgrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
        // Drops events that an earlier test left in the static queue, which could otherwise reach
        // this one.
        Corvane::NetworkEventQueue::DispatchAll([](Corvane::NetworkEvent&&) {});
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::string(CORVANE_TEST_TMP) + "/netmgr/" + info->test_suite_name() + "." +
               info->name();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "/persistent");
        std::filesystem::create_directories(root + "/lua");
        engine::PlatformSettings& s = engine::Platform::Settings();
        s = engine::PlatformSettings{};
        s.persistentDir = root + "/persistent";
        s.contentDir = root + "/content";
        s.appDataDir = root + "/app/Assets";
        engine::log::SetSink(
            [](engine::log::Level level, std::string_view text, void* user) {
                auto* self = static_cast<NetMgrTest*>(user);
                std::lock_guard guard(self->logLock);
                self->logLines.push_back({level, std::string(text)});
            },
            this);
    }

    void TearDown() override {
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
        Corvane::LuaManager::sandboxDir.clear();
        Corvane::NetworkEventQueue::DispatchAll([](Corvane::NetworkEvent&&) {});
        // The sink is removed last, so lines logged during the resets above are still recorded. It
        // has to go, because it points at this fixture, which is destroyed next.
        engine::log::SetSink(nullptr, nullptr);
    }

    // Starts the host with `script` as Main.lua. The script gets a global `Record(text)`
    // appending to the text that Recorded() returns, and `Frame()`, the running frame.
    void Start(const std::string& script) {
        // The temporary stream is closed at the end of the statement, so Main.lua is complete on
        // disk before InitStart. The empty Main precedes the script text, so a script can replace
        // it with its own.
        std::ofstream(root + "/lua/Main.lua") << R"(
recorded = {}
function Record(text) recorded[#recorded + 1] = text end
function Recorded() return table.concat(recorded, ";") end
function Frame() return Time.frameCount end
function Main() end
)" << script;
        Corvane::LuaManager::sandboxDir = root + "/lua";
        engine::SceneObject::Create("GameManager");
        Corvane::AppFacade& facade = Corvane::AppFacade::Instance();
        facade.RegisterCommand(Corvane::NotiConst::DISPATCH_MESSAGE,
                               Corvane::CommandType::Of<Corvane::SocketCommand>("SocketCommand"));
        facade.AddManager<Corvane::LuaManager>(Corvane::ManagerName::Lua);
        lua = facade.GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua);
        // A failed ASSERT_NE returns from Start alone; the calling test carries on unless it
        // checks for a fatal failure.
        ASSERT_NE(lua, nullptr);
        lua->InitStart();
        facade.AddManager<Corvane::NetworkManager>(Corvane::ManagerName::Network);
        net = facade.GetManager<Corvane::NetworkManager>(Corvane::ManagerName::Network);
        ASSERT_NE(net, nullptr);
    }

    // Needs a started host, since lua is used unchecked. No result, or a first result that is not
    // a string, gives an empty text, which Count takes as zero entries.
    std::string Recorded() {
        auto results = lua->CallFunction("Recorded", {});
        if (!results || results->empty()) {
            return "";
        }
        const auto* text = std::get_if<std::string>(&results->front());
        return text ? *text : "";
    }

    // Runs frames until `done` holds or 10 s have passed; whether it held.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is tested before the first frame, so no frame runs if it already holds.
        // The deadline is looked at between frames and does not interrupt one.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            engine::Application::Instance().RunFrame();
        }
        return true;
    }
    bool RunUntilRecorded(size_t entries) {
        return RunUntil([&] { return Count(Recorded()) >= entries; });
    }
    static size_t Count(const std::string& recorded) {
        // "a;b;c" has two separators and counts as 3. An entry that itself contains ';' counts
        // more than once, and a single empty entry counts as none.
        return recorded.empty() ? 0 : 1 + std::count(recorded.begin(), recorded.end(), ';');
    }

    bool Logged(engine::log::Level level, const std::string& text) {
        std::lock_guard guard(logLock);
        for (const auto& [l, t] : logLines) {
            // The level and the whole line must match; a part of the text is not enough.
            if (l == level && t == text) {
                return true;
            }
        }
        return false;
    }

    std::string root;
    Corvane::LuaManager* lua = nullptr;
    Corvane::NetworkManager* net = nullptr;
    std::mutex logLock;
    std::vector<std::pair<engine::log::Level, std::string>> logLines;
};
