#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetType.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Routine.h"
#include "host/assets/AssetBundleInfo.h"
#include "host/assets/CacheLRU.h"
#include "host/framework/Base.h"

namespace engine {
class LayoutRect;
class SceneObject;
}  // namespace engine

namespace Corvane {

// The asset manager: opens bundles after the bundles they depend on, keeps the registry
// of open bundles with a holder count each, closes a bundle when its last holder lets it
// go, and serves asset requests (merged per bundle, delivered through an LRU cache of
// loaded assets). Every load is a frame routine on this component.
class ResourceManager : public Manager {
    CORVANE_COMPONENT("ResourceManager")

  public:
    // How many checks a bundle waits for its dependencies before giving up.
    static constexpr int kDependencyWaitLimit = 600;

    ResourceManager();
    ~ResourceManager() override;

    // Drops the waiting requests (and their callbacks) and closes every open bundle;
    // what was loaded from them stays usable.
    void OnDestroyed() override;

    // URL prefix of bundles in the data directory ("file://" + data directory) and of
    // bundles in the package content directory (that directory + "/").
    std::string m_BaseDownloadingURL;
    std::string m_ResDownloadingURL;
    // "scenes/" + the scene opened last; empty until the first scene load.
    std::string m_PreScene;
    std::shared_ptr<engine::BundleManifest> m_AssetBundleManifest;
    // For each bundle opened with dependencies, the list the manifest gave then.
    std::map<std::string, std::vector<std::string>> m_Dependencies;
    // Open bundles by full bundle name. Hashed: a game keeps thousands open and looks
    // them up several times for every request; nothing depends on their order.
    std::unordered_map<std::string, std::shared_ptr<AssetBundleInfo>> m_LoadedAssetBundles;
    // Bundles being opened (or delivering their requests) by full bundle name.
    std::unordered_map<std::string, std::shared_ptr<LoadRequestInfo>> m_LoadRequests;
    // Loaded assets; capacity AppConst::AssetCacheSize as it was at construction.
    Miraldo::CacheLRU<std::shared_ptr<engine::Asset>> m_AssetCache;
    // The bundle name map of the package copies.
    std::map<std::string, std::string> confuse_dic;
    std::string cur_scene = "appenter";

    // --- Bundle registry ---

    // Sets the URL prefixes and requests the manifest bundle; `initOK` runs (on a later
    // frame) once it was delivered. Never runs when the manifest bundle cannot be opened.
    void Initialize(const std::string& manifestName, std::function<void()> initOK);
    // The full bundle name for a short or partial one; none when it cannot be resolved.
    std::optional<std::string> GetRealAssetPath(const std::string& abName) const;
    // Opens a bundle after its dependencies, by the web-request route.
    engine::Routine OnLoadAssetBundle(std::string abName, engine::AssetType type);
    // Opens one dependency by the file route.
    engine::Routine LoadOneBundle(std::string abName);
    // The registry entry, only while every recorded dependency is open too.
    std::shared_ptr<AssetBundleInfo> GetLoadedAssetBundle(const std::string& abName);
    void UnloadAssetBundle(const std::string& abName, bool isThorough = false);
    void UnloadAssetBundleInternal(const std::string& abName, bool isThorough);
    void UnloadDependencies(const std::string& abName, bool isThorough);
    // Closes nothing.
    void UnloadAllBundle() {}

    // --- Bundle name map ---

    std::string GetConfusePath(const std::string& local_path) const;
    void ProcessConfuse(const std::string& content);
    // Reads the package's "confuse.txt" into the map, then initialises like Initialize.
    engine::RoutineHandle InitConfuse(const std::string& manifestName,
                                      std::function<void()> initOK);

    // --- Asset requests ---

    // Requests assets of a bundle; the callbacks run from a routine on a later frame.
    // Throws std::invalid_argument for a bundle name that cannot be resolved.
    void LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                   engine::AssetType type, AssetCallback action, binding::LuaFunction func);
    template <class T>
    void LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                   AssetCallback action, binding::LuaFunction func) {
        LoadAsset(abName, std::move(assetNames), T::kType, std::move(action), std::move(func));
    }
    engine::Routine OnLoadAsset(std::string abName, std::shared_ptr<LoadRequestInfo> list,
                                engine::AssetType type);
    void CallbackRequestList(const std::shared_ptr<AssetBundleInfo>& bundleInfo,
                             LoadRequestInfo& list);

    // Object templates: a path "Dir/Sub/name" (no "/": the directory "_prefabs"), or a
    // directory below "prefabs/" and template names.
    void LoadPrefab(const std::string& path, AssetCallback func);
    void LoadPrefab(const std::string& path, binding::LuaFunction func);
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    AssetCallback func);
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    binding::LuaFunction func);
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    AssetCallback func1, binding::LuaFunction func2);
    // Texture templates below "textureprefab/".
    void LoadTexture(const std::string& path, binding::LuaFunction func);
    void LoadTexture(const std::string& path, const std::vector<std::string>& texNames,
                     binding::LuaFunction func);

    // Loose-asset mode: loads the template files (paths relative to the project's asset
    // folder) and delivers them one frame later, host callback first.
    void LoadAssetInEditor(std::vector<std::string> paths, AssetCallback func1,
                           binding::LuaFunction func2);

    // --- Instantiation ---

    engine::SceneObject* GetInstance(const engine::ObjectTemplate* objectTemplate);
    // A new instance under `parent`, laid out to fill its anchors with no offset; returns
    // the instance's layout rectangle (null when it has none, or without a parent).
    engine::LayoutRect* AddPrefabChild(engine::SceneObject* parent,
                                       const engine::ObjectTemplate* objectTemplate);
    void RemoveAllChildren(engine::SceneObject* parent);
    std::shared_ptr<engine::ObjectTemplate> LoadGoFromBundle(engine::AssetBundle* ab,
                                                             const std::string& name);

    // --- The asset cache ---

    // Leaves the cache as it is.
    void ClearAllCache() {}
    int GetAssetCacheSize() const { return m_AssetCache.Size(); }
    std::string GetAssetCachePrintStr() const { return m_AssetCache.ToString(); }

    // --- Scenes ---

    // Opens the scene bundle "scenes/" + path (releasing one holder of the previous
    // one); `func` receives the delivery (an empty array).
    void LoadSceneBundle(const std::string& path, AssetCallback func);
    // Opens the scene's bundle, then switches to the scene over frames: `progress_func`
    // gets the progress once per frame; with a `finish_func`, the pooled effects are
    // cleared, "Game" "AfterSceneLoad" runs and the memory is cleaned before it is called.
    void LoadSceneAsync(const std::string& path, binding::LuaFunction progress_func,
                        binding::LuaFunction finish_func);
    // Opens the scene's bundle, then clears the pooled effects, runs "Game"
    // "AfterSceneLoad", cleans memory, loads the scene at once and calls `finish_func`
    // with 100 a frame later. `progress_func` is never called.
    void LoadSceneSync(const std::string& path, binding::LuaFunction progress_func,
                       binding::LuaFunction finish_func);

  private:
    engine::Routine LoadSceneAsyncRoutine(std::string path, binding::LuaFunction progress_func,
                                          binding::LuaFunction finish_func);
    engine::Routine LoadSceneSyncRoutine(std::string path, binding::LuaFunction finish_func);
    engine::Routine InitConfuseRoutine(std::string manifestName, std::function<void()> initOK);
    engine::Routine DeliverInEditor(std::vector<std::string> paths, AssetCallback func1,
                                    binding::LuaFunction func2);
    // Every "*.prefab" below `dir` of the project's asset folder, sub-folders included.
    std::vector<std::string> EditorTemplates(const std::string& dir) const;
    void SetDownloadingUrls();
    void RequestManifest(const std::string& manifestName, std::function<void()> initOK);
    std::shared_ptr<engine::Asset> LoadCached(engine::AssetBundle& bundle, const std::string& name,
                                              engine::AssetType type);
};

}  // namespace Corvane
