// Loose-asset mode: object templates read straight from the project's asset folder.
#include "engine/assets/AssetName.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "host/assets/ResourceManager.h"

namespace Corvane {

namespace {

std::string AssetRoot() {
    return engine::Platform::Settings().appDataDir;
}

// One template file, or null (with the reason logged) when it is missing or malformed.
std::shared_ptr<engine::Asset> LoadTemplateFile(const std::string& path) {
    // The path is checked before it is joined to the asset root; a refused one never reaches the
    // file system.
    if (std::string why = engine::CheckRelativeName(path); !why.empty()) {
        engine::log::Error("ResourceManager: the asset path '" + path + "' is refused: " + why);
        return nullptr;
    }
    std::optional<std::string> text = engine::fs::ReadFile(AssetRoot() + "/" + path);
    if (!text) {
        engine::log::Warning("ResourceManager: no asset file " + path);
        return nullptr;
    }
    std::string error;
    auto asset = engine::ObjectTemplate::Parse(*text, path, "", error);
    if (asset == nullptr) {
        engine::log::Error("ResourceManager: " + path + ": " + error);
    }
    return asset;
}

}  // namespace

std::vector<std::string> ResourceManager::EditorTemplates(const std::string& dir) const {
    std::vector<std::string> paths;
    // A refused directory gives an empty list, the same result as a folder without templates.
    if (!engine::CheckRelativeName(dir).empty()) {
        return paths;
    }
    // The closing "/" belongs to the prefix that is cut below, so the results are relative paths,
    // the form LoadTemplateFile expects when it puts the root in front again.
    const std::string root = AssetRoot() + "/";
    for (std::string& file : engine::fs::ListFiles(root + dir, "*.prefab", true)) {
        // Only a file whose path begins with the root can be made relative: with the root "/p/",
        // "/p/prefabs/a.prefab" becomes "prefabs/a.prefab". Others are left out.
        if (file.compare(0, root.size(), root) == 0) {
            paths.push_back(file.substr(root.size()));
        }
    }
    return paths;
}

void ResourceManager::LoadAssetInEditor(std::vector<std::string> paths, AssetCallback func1,
                                        binding::LuaFunction func2) {
    StartRoutine(DeliverInEditor(std::move(paths), std::move(func1), std::move(func2)));
}

// The parameters are taken by value because the routine outlives the call that started it;
// references would dangle after the wait.
engine::Routine ResourceManager::DeliverInEditor(std::vector<std::string> paths,
                                                 AssetCallback func1, binding::LuaFunction func2) {
    co_await engine::NextFrame{};
    AssetList result;
    result.reserve(paths.size());
    for (const std::string& path : paths) {
        // A file that fails to load adds a null, so result[i] belongs to paths[i] and the
        // callbacks must expect null entries.
        result.push_back(LoadTemplateFile(path));
    }
    // A failing callback (a script error, say) does not keep the other from its call.
    if (func1) {
        try {
            func1(result);
        } catch (const std::exception& e) {
            engine::log::Error(
                std::string("ResourceManager: a callback for loose assets failed: ") + e.what());
        }
    }
    if (func2.IsValid()) {
        try {
            func2.Call(result);
        } catch (const std::exception& e) {
            engine::log::Error(
                std::string("ResourceManager: a callback for loose assets failed: ") + e.what());
        }
    }
    // Runs after a failed call too, because the exception was caught above.
    func2.Release();
}

}  // namespace Corvane
