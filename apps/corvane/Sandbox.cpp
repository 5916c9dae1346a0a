#include "apps/corvane/Sandbox.h"
#include "apps/corvane/FrameLoop.h"

#include <cstdio>
#include <filesystem>

#include "binding/core/LuaState.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "host/framework/Facade.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"

namespace corvane_app {

int RunSandbox(const std::string& dir, const CommonOptions& options) {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::absolute(dir, ec).lexically_normal();
    if (ec || !std::filesystem::is_regular_file(root / "Main.lua")) {
        std::fprintf(stderr, "corvane lua: %s has no Main.lua\n", dir.c_str());
        return 2;
    }
    std::string rootText = root.string();
    while (rootText.size() > 1 && rootText.back() == '/') {
        rootText.pop_back();
    }
    Corvane::LuaManager::sandboxDir = rootText;
    // Opened before Main.lua runs and closed after the teardown below.
    RunOutput output(options);
    if (!output.ok()) {
        return 1;
    }
    // os.exit ends the process from inside a script call, so the world cannot be torn
    // down; the script state is closed so nothing it holds is left unreleased.
    binding::LuaState::SetExitHook([](int) {
        if (auto* m = Corvane::AppFacade::Instance().GetManager<Corvane::LuaManager>(
                Corvane::ManagerName::Lua)) {
            m->Close();
        }
    });
    // Every other way out, a Main.lua that fails included, tears the world down, so
    // destruction hooks run and the script state (its modules' memory with it) is
    // released before the process ends.
    struct Teardown {
        ~Teardown() {
            binding::LuaState::SetExitHook(nullptr);
            engine::Application::Reset();
            Corvane::AppFacade::Reset();
        }
    } teardown;

    engine::SceneObject::Create("GlobalGenerator");
    // The managers survive scene switches, as in the full boot: a switch a script starts
    // must not take the script host with it.
    engine::SceneObject::Create("GameManager")->KeepAcrossScenes();

    // The script host alone; the other managers belong to the full boot (`corvane run`).
    Corvane::AppFacade& facade = Corvane::AppFacade::Instance();
    facade.AddManager<Corvane::LuaManager>(Corvane::ManagerName::Lua);
    auto* lua = facade.GetManager<Corvane::LuaManager>(Corvane::ManagerName::Lua);
    if (lua == nullptr) {
        std::fprintf(stderr, "corvane lua: the script host was not created\n");
        return 1;
    }
    try {
        lua->InitStart();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return RunFrames(options);
}

}  // namespace corvane_app
