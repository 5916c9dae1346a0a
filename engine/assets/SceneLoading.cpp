/*
 * Finds a scene by name and puts it in place of the current one, either at once or from a frame
 * service. Open bundles are searched first, then the scene files of the application data folder.
 * Both ways of loading look the scene up during the call itself, so a missing scene is reported
 * straight away and the current one stays.
 */
#include "engine/assets/SceneLoading.h"

#include <optional>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetName.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Application.h"
#include "engine/core/Scene.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"

namespace engine {
namespace {

// The empty scene has to come first, since the roots are built into whichever scene is active.
void Replace(const SceneAsset& scene) {
    Scenes::LoadEmpty(scene.name());  // the file name without its extension
    InstantiateScene(scene);
}

// The scene file of the application data folder, or null when there is none or it does
// not parse (logged).
std::shared_ptr<SceneAsset> FindFile(std::string_view name) {
    const std::string& folder = Platform::Settings().appDataDir;
    const std::string path = "scenes/" + std::string(name) + ".scene";
    if (folder.empty() || !CheckRelativeName(path).empty()) {
        return nullptr;
    }
    std::optional<std::string> text = fs::ReadFile(folder + "/" + path);
    if (!text) {
        return nullptr;
    }
    std::string error;
    std::shared_ptr<SceneAsset> scene = SceneAsset::Parse(*text, path, "", error);
    if (scene == nullptr) {
        log::Error("scene file " + path + ": " + error);
    }
    return scene;
}

std::shared_ptr<SceneAsset> Find(std::string_view name) {
    std::shared_ptr<SceneAsset> scene = AssetBundle::FindScene(name);
    if (scene == nullptr) {
        scene = FindFile(name);
    }
    if (scene == nullptr) {
        log::Warning("scene '" + std::string(name) + "' is in no open scene bundle or scene file");
    }
    return scene;
}

}  // namespace

bool SceneLoading::LoadScene(std::string_view name) {
    std::shared_ptr<SceneAsset> scene = Find(name);
    if (scene == nullptr) {
        return false;
    }
    Replace(*scene);
    return true;
}

std::shared_ptr<SceneLoadOperation> SceneLoading::LoadSceneAsync(std::string_view name) {
    std::shared_ptr<SceneAsset> scene = Find(name);
    if (scene == nullptr) {
        return nullptr;
    }
    auto op = std::make_shared<SceneLoadOperation>();
    // Shared, because the service needs its own id to remove itself, and that id is known only
    // once AddFrameService returns.
    auto id = std::make_shared<int>(0);
    Application& app = Application::Instance();
    *id = app.AddFrameService([op, scene, id] {
        // A run that finds less than 0.9 only sets 0.9; the next one swaps the scene.
        if (op->progress_ < 0.9f) {
            op->progress_ = 0.9f;  // read
            return;
        }
        Application::Instance().RemoveFrameService(*id);
        Replace(*scene);
        // Set after the roots are built, so a finished operation means the new scene is in place.
        op->progress_ = 1;
        op->done_ = true;
    });
    return op;
}

}  // namespace engine
