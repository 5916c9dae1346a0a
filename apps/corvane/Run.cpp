#include "apps/corvane/Run.h"
#include "apps/corvane/FrameLoop.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "binding/core/LuaState.h"
#include "engine/core/Application.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Platform.h"
#include "host/content/GameManager.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/Main.h"
#include "host/shell/NotiConst.h"

namespace corvane_app {
namespace {

// The enumeration members by their names (either case) or by their values.
template <class E>
CLI::CheckedTransformer EnumNames(const std::map<std::string, E>& names) {
    std::map<std::string, int> values;
    for (const auto& [name, value] : names) {
        values[name] = static_cast<int>(value);
    }
    return CLI::CheckedTransformer(values, CLI::ignore_case);
}

// The game manager goes first, so the network is unloaded while the script host still
// runs; the rest of the world follows with its own destruction hooks.
void StopGameManager() {
    auto* game =
        Corvane::AppFacade::Instance().GetManager<Corvane::GameManager>(Corvane::ManagerName::Game);
    if (game != nullptr) {
        engine::DestroyImmediate(game);
    }
}

}  // namespace

void AddRunOptions(CLI::App& app, RunOptions& o) {
    using Corvane::BundleMode;
    using Corvane::LuaBundleMode;
    using Corvane::UpdateMode;
    app.add_option("--channel", o.channel, "Distribution channel (AppConst.Channel when set)");
    app.add_option("--bundle-mode", o.bundleMode,
                   "Start-up setting m_BundleMode: DEFAULT (the editor loads loose assets) or "
                   "EDITOR_USE_BUNDLE")
        ->transform(EnumNames<BundleMode>({{"DEFAULT", BundleMode::DEFAULT},
                                           {"EDITOR_USE_BUNDLE", BundleMode::EDITOR_USE_BUNDLE}}))
        ->option_text("DEFAULT|EDITOR_USE_BUNDLE (or 0|1; default DEFAULT)");
    app.add_option("--lua-bundle-mode", o.luaBundleMode,
                   "Start-up setting m_LuaBundleMode: DEFAULT (the editor reads loose scripts) or "
                   "EDITOR_USE_BUNDLE")
        ->transform(
            EnumNames<LuaBundleMode>({{"DEFAULT", LuaBundleMode::DEFAULT},
                                      {"EDITOR_USE_BUNDLE", LuaBundleMode::EDITOR_USE_BUNDLE}}))
        ->option_text("DEFAULT|EDITOR_USE_BUNDLE (or 0|1; default DEFAULT)");
    app.add_option("--update-mode", o.updateMode,
                   "Start-up setting m_UpdateMode: MOBILE_UPDATE, NOT_UPDATE or "
                   "MOBILE_AND_EDITOR_UPDATE")
        ->transform(EnumNames<UpdateMode>(
            {{"MOBILE_UPDATE", UpdateMode::MOBILE_UPDATE},
             {"NOT_UPDATE", UpdateMode::NOT_UPDATE},
             {"MOBILE_AND_EDITOR_UPDATE", UpdateMode::MOBILE_AND_EDITOR_UPDATE}}))
        ->option_text(
            "MOBILE_UPDATE|NOT_UPDATE|MOBILE_AND_EDITOR_UPDATE (or 0|1|2; default MOBILE_UPDATE)");
    app.add_flag("--log", o.log,
                 "Development: keep the engine log on (the start-up component switches it off)");
}

int RunGame(const RunOptions& run, const CommonOptions& options) {
    const engine::PlatformSettings& settings = engine::Platform::Settings();
    if (settings.contentDir.empty()) {
        std::fprintf(stderr, "corvane run: --content-dir (the package content) is required\n");
        return 2;
    }
    if (!std::filesystem::is_directory(settings.contentDir)) {
        std::fprintf(stderr, "corvane run: the package content %s is not a folder\n",
                     settings.contentDir.c_str());
        return 2;
    }

    // Opened before the start-up component runs any script, closed after the teardown.
    RunOutput output(options);
    if (!output.ok()) {
        return 1;
    }

    Corvane::Main::keepEngineLog = run.log;
    Corvane::Main::RegisterType();

    // The first scene, as the application ships it.
    engine::SceneObject::Create("GlobalGenerator");
    engine::SceneObject::Create("GameManager");
    engine::SceneObject* start = engine::SceneObject::Create("Main");
    nlohmann::json fields = {{"m_Channel", run.channel},
                             {"m_BundleMode", run.bundleMode},
                             {"m_LuaBundleMode", run.luaBundleMode},
                             {"m_UpdateMode", run.updateMode}};
    if (start->AddComponent(Corvane::Main::kTypeName, fields) == nullptr) {
        std::fprintf(stderr, "corvane run: the start-up component could not be created\n");
        return 1;
    }

    // A script ending the run with os.exit leaves from inside a script call, where the
    // world cannot be torn down: the game manager's teardown (network, then the script
    // host) still runs before the process ends.
    binding::LuaState::SetExitHook([](int) { StopGameManager(); });
    // A start that cannot complete would otherwise leave a run with nothing to do and
    // nothing on the screen (the engine log is off): say why and end with a failure.
    Corvane::GameManager::onStartFailure = [](const std::string& why) {
        std::fprintf(stderr, "corvane run: the start cannot complete: %s\n", why.c_str());
        engine::Application::Instance().Quit(1);
    };

    int status = RunFrames(options);

    Corvane::GameManager::onStartFailure = nullptr;
    binding::LuaState::SetExitHook(nullptr);
    StopGameManager();
    engine::Application::Reset();
    Corvane::AppFacade::Reset();
    return status;
}

}  // namespace corvane_app
