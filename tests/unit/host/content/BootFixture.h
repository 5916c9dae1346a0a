#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/content/GameManager.h"
#include "host/content/Md5.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/Main.h"
#include "host/shell/Util.h"

namespace boot_test {

namespace stdfs = std::filesystem;

inline std::string ReadBytes(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const stdfs::path& path, const std::string& bytes) {
    stdfs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every regular file below `dir`, as relative paths.
inline std::vector<std::string> FilesBelow(const stdfs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; ++it) {
        if (it->is_regular_file()) {
            out.push_back(it->path().lexically_relative(dir).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One progress report of an extraction run.
struct Report {
    bool done;
    std::string message;
    float progress;
    std::int64_t frame;
    int readsInFlight;  // the manager's extract_count when the report was made
};

// A fresh process for each test: empty scenes, registry and controller; the platform's
// directories in a scratch folder of the test's own; AppConst and the log as at start.
class BootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = Settings::Take();
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
        Corvane::LuaManager::sandboxDir.clear();
        Corvane::Main::keepEngineLog = false;
        engine::log::SetEnabled(true);
        engine::log::SetSink(&BootTest::Collect, this);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = stdfs::path(CORVANE_TEST_TMP) / "boot" /
               (std::string(info->test_suite_name()) + "." + info->name());
        stdfs::remove_all(root);
        stdfs::create_directories(root / "persistent");
        stdfs::create_directories(root / "content");
        UsePlatform(engine::PlatformKind::Desktop);
    }

    void TearDown() override {
        engine::Application::Reset();
        Corvane::AppFacade::Reset();
        Corvane::Util::ResetDataPath();
        engine::log::SetSink(nullptr, nullptr);
        engine::log::SetEnabled(true);
        engine::Platform::Settings() = engine::PlatformSettings{};
        saved_.Restore();
        if (!HasFailure()) {
            stdfs::remove_all(root);
        }
    }

    void UsePlatform(engine::PlatformKind kind) {
        engine::PlatformSettings& s = engine::Platform::Settings();
        s = engine::PlatformSettings{};
        s.kind = kind;
        s.persistentDir = (root / "persistent").string();
        s.contentDir = (root / "content").string();
        s.appDataDir = (root / "app/Assets").string();
        Corvane::Util::ResetDataPath();
    }

    stdfs::path content() const { return root / "content"; }
    stdfs::path data() const { return stdfs::path(Corvane::Util::DataPath()); }

    // Writes packaged files and returns their file-list lines (name|md5|size).
    std::string Package(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string list;
        for (const auto& [name, bytes] : files) {
            WriteBytes(content() / name, bytes);
            list += name + "|" + Corvane::Md5Text(bytes) + "|" + std::to_string(bytes.size());
            list += list.find('\n') == std::string::npos ? "|1\n" : "\n";
        }
        return list;
    }
    void WriteList(const std::string& text) { WriteBytes(content() / "files.txt", text); }

    // A game manager on its own (no asset manager: its manifest request is skipped).
    Corvane::GameManager* AddGameManager() {
        engine::SceneObject* object = engine::SceneObject::Create("GameManager");
        return object->AddComponent<Corvane::GameManager>();
    }

    // Records every report with the frame and the reads in flight.
    Corvane::GameManager::ExtractCallback Recorder(Corvane::GameManager* gm) {
        return [this, gm](bool done, const std::string& message, float progress) {
            reports.push_back({done, message, progress,
                               engine::Application::Instance().frameCount(), gm->extract_count});
        };
    }

    // Runs frames until `until` holds, at most `limit` of them; false when it never did.
    bool RunFramesUntil(const std::function<bool()>& until, int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            if (until()) {
                return true;
            }
            engine::Application::Instance().RunFrame();
            AfterFrame();
        }
        return until();
    }
    // Headless frames need no wall time of their own; fixtures with real servers give
    // those their share here.
    virtual void AfterFrame() {}
    bool Finished() const { return !reports.empty() && reports.back().done; }

    bool Logged(engine::log::Level level, const std::string& part) const {
        for (const auto& [l, text] : lines) {
            if (l == level && text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    stdfs::path root;
    std::vector<Report> reports;
    std::vector<std::pair<engine::log::Level, std::string>> lines;

  private:
    static void Collect(engine::log::Level level, std::string_view text, void* user) {
        static_cast<BootTest*>(user)->lines.emplace_back(level, std::string(text));
    }

    // The AppConst settings the boot writes, as they were before the test.
    struct Settings {
        bool DebugMode, luaDebugMode, UpdateMode, EditorUpdate, EidtorNotUseBundle;
        std::string PlatformName, Access_info, Channel;
        static Settings Take() {
            using Corvane::AppConst;
            return {AppConst::DebugMode,          AppConst::luaDebugMode,
                    AppConst::UpdateMode,         AppConst::EditorUpdate,
                    AppConst::EidtorNotUseBundle, AppConst::PlatformName,
                    AppConst::Access_info,        AppConst::Channel};
        }
        void Restore() const {
            using Corvane::AppConst;
            AppConst::DebugMode = DebugMode;
            AppConst::luaDebugMode = luaDebugMode;
            AppConst::UpdateMode = UpdateMode;
            AppConst::EditorUpdate = EditorUpdate;
            AppConst::EidtorNotUseBundle = EidtorNotUseBundle;
            AppConst::PlatformName = PlatformName;
            AppConst::Access_info = Access_info;
            AppConst::Channel = Channel;
        }
    };
    Settings saved_{};
};

}  // namespace boot_test
