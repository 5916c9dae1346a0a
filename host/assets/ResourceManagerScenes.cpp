// Scene switches: the scene bundle with its one holder, the asynchronous switch with
// progress reports and the direct one, and what the host does around them (pooled
// effects cleared, the scripts told, memory cleaned).
#include <stdexcept>
#include <utility>

#include "engine/assets/AssetName.h"
#include "engine/assets/SceneLoading.h"
#include "host/assets/PanelManager.h"
#include "host/assets/ResourceManager.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"
#include "host/ui/ScriptCall.h"

namespace Corvane {
namespace {

void ClearPooledEffects() {
    if (auto* panels = AppFacade::Instance().GetManager<PanelManager>(ManagerName::Panel)) {
        panels->ClearAllEffect();
    }
}

}  // namespace

void ResourceManager::LoadSceneBundle(const std::string& path, AssetCallback func) {
    const std::string bundle = std::string(AppConst::ScenePath) + path;
    // A refused name changes nothing: the current scene's bundle keeps its holder.
    if (std::string why = engine::CheckRelativeName(bundle + AppConst::ExtName); !why.empty()) {
        throw std::invalid_argument("ResourceManager: the scene path '" + path +
                                    "' is refused: " + why);
    }
    if (!m_PreScene.empty()) {
        UnloadAssetBundle(m_PreScene, false);
    }
    m_PreScene = bundle;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    LoadAsset(m_PreScene + AppConst::ExtName, {name}, engine::AssetType::Template, std::move(func),
              binding::LuaFunction());
}

void ResourceManager::LoadSceneAsync(const std::string& path, binding::LuaFunction progress_func,
                                     binding::LuaFunction finish_func) {
    if (AppConst::EidtorNotUseBundle) {
        StartRoutine(LoadSceneAsyncRoutine(path, std::move(progress_func), std::move(finish_func)));
        return;
    }
    engine::Ref<ResourceManager> self(this);
    LoadSceneBundle(path, [self, path, progress_func, finish_func](const AssetList&) {
        if (ResourceManager* mgr = self.Get()) {
            mgr->StartRoutine(mgr->LoadSceneAsyncRoutine(path, progress_func, finish_func));
        }
    });
}

void ResourceManager::LoadSceneSync(const std::string& path, binding::LuaFunction /*progress*/,
                                    binding::LuaFunction finish_func) {
    if (AppConst::EidtorNotUseBundle) {
        StartRoutine(LoadSceneSyncRoutine(path, std::move(finish_func)));
        return;
    }
    engine::Ref<ResourceManager> self(this);
    LoadSceneBundle(path, [self, path, finish_func](const AssetList&) {
        if (ResourceManager* mgr = self.Get()) {
            mgr->StartRoutine(mgr->LoadSceneSyncRoutine(path, finish_func));
        }
    });
}

engine::Routine ResourceManager::LoadSceneAsyncRoutine(std::string path,
                                                       binding::LuaFunction progress_func,
                                                       binding::LuaFunction finish_func) {
    std::shared_ptr<engine::SceneLoadOperation> op = engine::SceneLoading::LoadSceneAsync(path);
    while (op != nullptr && !op->isDone()) {
        CallBound(progress_func, "scene progress function", op->progress());
        co_await engine::NextFrame{};
    }
    cur_scene = path;
    if (!finish_func.IsValid()) {
        co_return;
    }
    ClearPooledEffects();
    Util::CallMethod("Game", "AfterSceneLoad", {});
    Util::ClearMemory();
    // Without an operation nothing was loaded: there is no progress to report.
    CallBound(finish_func, "scene finish function", op != nullptr ? op->progress() : 0.0f);
}

engine::Routine ResourceManager::LoadSceneSyncRoutine(std::string path,
                                                      binding::LuaFunction finish_func) {
    ClearPooledEffects();
    Util::CallMethod("Game", "AfterSceneLoad", {});
    // Assets are released as soon as nothing holds them, so nothing unreferenced is left
    // for the engine to release here; the scripts' memory is collected.
    Util::ClearMemory();
    engine::SceneLoading::LoadScene(path);
    cur_scene = path;
    co_await engine::NextFrame{};
    CallBound(finish_func, "scene finish function", 100);
}

}  // namespace Corvane
