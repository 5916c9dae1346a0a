// Asset requests: merging per bundle, delivery through the asset cache, the template and
// texture front-ends, and instantiation.
#include <stdexcept>

#include "binding/core/Stack.h"
#include "engine/assets/AssetName.h"
#include "engine/assets/Instantiate.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/ui/LayoutRect.h"
#include "host/assets/ResourceManager.h"
#include "host/shell/AppConst.h"

namespace Corvane {

namespace {

// "Dir/Sub/name" -> ("Dir/Sub", "name"); without "/" the directory is `noDir`.
std::pair<std::string, std::string> SplitPath(const std::string& path, const std::string& noDir) {
    // The last "/" decides: "a/b/" gives "a/b" with an empty name, and "/x" gives an empty
    // directory, not `noDir`.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {noDir, path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// A callback's failure (a script error, say) must not end the delivery of the others.
template <class F>
void Guard(const std::string& abName, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        engine::log::Error("ResourceManager: a callback for " + abName + " failed: " + e.what());
    }
}

}  // namespace

// The first request for a bundle creates the entry in m_LoadRequests and starts OnLoadAsset; while
// that entry exists, further requests only join its list. The key is the full name, so a short and
// a full name of one bundle meet in the same entry.
void ResourceManager::LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                                engine::AssetType type, AssetCallback action,
                                binding::LuaFunction func) {
    std::optional<std::string> full = GetRealAssetPath(abName);
    if (!full) {
        throw std::invalid_argument("ResourceManager: no bundle is named '" + abName + "'");
    }
    if (std::string why = engine::CheckRelativeName(*full); !why.empty()) {
        throw std::invalid_argument("ResourceManager: the bundle name '" + abName +
                                    "' is refused: " + why);
    }
    // A manifest request has to pass, since it is the one that brings the manifest. For other
    // types the request ends here with a log line, and neither callback is called.
    if (type != engine::AssetType::Manifest && m_AssetBundleManifest == nullptr) {
        // Without the manifest the dependencies are unknown: nothing is recorded.
        engine::log::Error("ResourceManager: the bundle manifest is not loaded; the request for " +
                           *full + " is dropped");
        return;
    }

    LoadAssetRequest request{type, std::move(assetNames), std::move(func), std::move(action)};
    // A new key gets a null pointer here, which is filled in before the routine starts, because
    // OnLoadAsset compares the map's entry with its own list.
    auto [pending, added] = m_LoadRequests.try_emplace(*full);
    if (!added) {
        // Each joined request adds to the number of holders that OnLoadAsset books once a bundle
        // has been opened.
        ++pending->second->dep_times;
        pending->second->request_list.push_back(std::move(request));
        return;
    }
    auto entry = std::make_shared<LoadRequestInfo>();
    entry->dep_times = 1;
    entry->request_list.push_back(std::move(request));
    pending->second = entry;
    // The bundle is opened with the type of the first request; joined requests keep their own type
    // for loading their assets.
    engine::RoutineHandle handle = StartRoutine(OnLoadAsset(*full, entry, type));
    // The routine always waits at least once, so a handle that is not running means the
    // start was refused (the manager is being destroyed or inactive).
    if (!handle.IsRunning()) {
        // Looked up by key because `pending` would be invalid after a rehash. The comparison keeps
        // an entry that belongs to another list.
        if (auto it = m_LoadRequests.find(*full);
            it != m_LoadRequests.end() && it->second == entry) {
            m_LoadRequests.erase(it);
        }
    }
}

engine::Routine ResourceManager::OnLoadAsset(std::string abName,
                                             std::shared_ptr<LoadRequestInfo> list,
                                             engine::AssetType type) {
    std::shared_ptr<AssetBundleInfo> bundleInfo = GetLoadedAssetBundle(abName);
    if (bundleInfo != nullptr) {
        // The holder is taken before the wait. Taken afterwards, the last other holder could let
        // the bundle go during that frame and close it.
        ++bundleInfo->m_DependenceCount;
        if (m_AssetBundleManifest != nullptr) {
            // The dependencies get one more holder each along with the bundle, so that they stay
            // open as long as it does.
            for (const std::string& dep : m_AssetBundleManifest->GetAllDependencies(abName)) {
                if (auto it = m_LoadedAssetBundles.find(dep); it != m_LoadedAssetBundles.end()) {
                    ++it->second->m_DependenceCount;
                } else {
                    // Closed since (its record was dropped by an earlier unload): nothing
                    // to hold.
                    engine::log::Warning("ResourceManager: " + abName + " dependent: " + dep +
                                         " is not open");
                }
            }
        }
        // Keeps delivery out of the LoadAsset call even when the bundle is already open.
        co_await engine::NextFrame{};
    } else {
        co_await OnLoadAssetBundle(abName, type);
        // This is null when the bundle did not open, and also when one of its recorded
        // dependencies is no longer open.
        bundleInfo = GetLoadedAssetBundle(abName);
        if (bundleInfo == nullptr) {
            // Dropping the entry drops the waiting requests without calling their callbacks, and
            // lets the next LoadAsset for this name start a new attempt.
            if (auto it = m_LoadRequests.find(abName);
                it != m_LoadRequests.end() && it->second == list) {
                m_LoadRequests.erase(it);
            }
            engine::log::Error("OnLoadAsset--->>>" + abName);
            co_return;
        }
        // Books all requests gathered while the bundle was opening: a first request and two that
        // joined it make dep_times 3, so the count rises by 3.
        bundleInfo->m_DependenceCount += list->dep_times;
    }
    if (!list->request_list.empty()) {
        CallbackRequestList(bundleInfo, *list);
    }
    // The entry goes only after the delivery. Until then a callback that asks for this bundle
    // joins the list being served instead of starting a second routine.
    if (auto it = m_LoadRequests.find(abName); it != m_LoadRequests.end() && it->second == list) {
        m_LoadRequests.erase(it);
    }
}

std::shared_ptr<engine::Asset> ResourceManager::LoadCached(engine::AssetBundle& bundle,
                                                           const std::string& name,
                                                           engine::AssetType type) {
    const std::string& own = bundle.name();
    const size_t dot = own.rfind('.');
    // A bundle without a name, or whose name has no extension to cut (the manifest
    // bundle), is read without the cache: a manifest replaced by an update must not be
    // answered from it.
    if (own.empty() || dot == std::string::npos) {
        return bundle.LoadAsset(name, type);
    }
    // The extension of the bundle name is cut: "Login.prefab" from "prefabs/ui.kelbund" is kept
    // under "prefabs/ui/Login.prefab".
    const std::string key = own.substr(0, dot) + "/" + name;
    std::shared_ptr<engine::Asset> asset;
    // A cached object destroyed with its bundle is loaded again from the open bundle.
    if (m_AssetCache.TryGetValue(key, asset) && (asset == nullptr || asset->IsAlive())) {
        return asset;
    }
    asset = bundle.LoadAsset(name, type);
    m_AssetCache.Add(key, asset);
    return asset;
}

void ResourceManager::CallbackRequestList(const std::shared_ptr<AssetBundleInfo>& bundleInfo,
                                          LoadRequestInfo& list) {
    // This own reference keeps the bundle object alive even if a callback unloads the bundle and
    // its registry entry goes.
    const std::shared_ptr<engine::AssetBundle> bundle = bundleInfo->m_AssetBundle;
    const std::string label = bundle->name();
    // The length is read again before each request: a callback asking for this bundle
    // again is served in this same pass.
    for (size_t i = 0; i < list.request_list.size(); ++i) {
        // A copy, because a callback may append to request_list and move its elements; `names` is
        // still needed after the first callback.
        std::vector<std::string> names = list.request_list[i].assetNames;
        const engine::AssetType type = list.request_list[i].assetType;
        // No names means the whole bundle. The full asset names are cut to their last component,
        // the form in which LoadCached gets them.
        if (names.empty()) {
            for (const std::string& full : bundle->GetAllAssetNames()) {
                names.emplace_back(engine::LastComponent(full));
            }
        }
        AssetList result;
        // A scene bundle has no assets to load one by one, so its callbacks run with an empty
        // list.
        if (!bundle->isStreamedSceneBundle()) {
            result.reserve(names.size());
            for (const std::string& name : names) {
                result.push_back(LoadCached(*bundle, name, type));
            }
        }
        // The callbacks may append to the list, so each is taken out before its call.
        if (AssetCallback sharp = std::exchange(list.request_list[i].sharpFunc, nullptr)) {
            Guard(label, [&] { sharp(result); });
        }
        // Read through the index again, since the host callback may have made the list reallocate.
        binding::LuaFunction func = std::move(list.request_list[i].luaFunc);
        if (func.IsValid()) {
            Guard(label, [&] {
                // Still empty only when the bundle lists no assets either; the script then gets
                // the bundle itself instead of a list.
                if (names.empty()) {
                    func.Call(bundle);
                } else {
                    func.Call(result);
                }
            });
        }
        func.Release();
    }
}

void ResourceManager::LoadPrefab(const std::string& path, AssetCallback func) {
    if (AppConst::EidtorNotUseBundle) {
        LoadAssetInEditor({std::string(AppConst::PrefabPath) + path + ".prefab"}, std::move(func),
                          {});
        return;
    }
    // "UI/Main/Login" asks for "Login.prefab" in the bundle "prefabs/UI/Main.kelbund", and a bare
    // "Login" looks in "prefabs/_prefabs.kelbund".
    auto [dir, name] = SplitPath(path, "_prefabs");
    LoadPrefab(dir, {name}, std::move(func), binding::LuaFunction());
}

void ResourceManager::LoadPrefab(const std::string& path, binding::LuaFunction func) {
    if (AppConst::EidtorNotUseBundle) {
        LoadAssetInEditor({std::string(AppConst::PrefabPath) + path + ".prefab"}, nullptr,
                          std::move(func));
        return;
    }
    auto [dir, name] = SplitPath(path, "_prefabs");
    LoadPrefab(dir, {name}, nullptr, std::move(func));
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames, AssetCallback func) {
    LoadPrefab(abName, assetNames, std::move(func), binding::LuaFunction());
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames,
                                 binding::LuaFunction func) {
    LoadPrefab(abName, assetNames, nullptr, std::move(func));
}

// The other LoadPrefab overloads end up here in bundle mode. Either callback may be empty; when
// both are set, both get the same list, the host callback first.
void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames, AssetCallback func1,
                                 binding::LuaFunction func2) {
    const std::string dir = std::string(AppConst::PrefabPath) + abName;
    if (AppConst::EidtorNotUseBundle) {
        std::vector<std::string> paths;
        // Without names the folder is searched for templates. In bundle mode the empty list is
        // passed on, and CallbackRequestList turns it into all assets of the bundle.
        if (assetNames.empty()) {
            paths = EditorTemplates(dir);
        }
        for (const std::string& name : assetNames) {
            paths.push_back(dir + "/" + name + ".prefab");
        }
        LoadAssetInEditor(std::move(paths), std::move(func1), std::move(func2));
        return;
    }
    std::vector<std::string> names;
    names.reserve(assetNames.size());
    for (const std::string& name : assetNames) {
        names.push_back(name + ".prefab");
    }
    LoadAsset(dir + AppConst::ExtName, std::move(names), engine::AssetType::Template,
              std::move(func1), std::move(func2));
}

void ResourceManager::LoadTexture(const std::string& path, binding::LuaFunction func) {
    const std::string texDir = AppConst::TexPrefabPath;
    if (AppConst::EidtorNotUseBundle) {
        // The loose file keeps the whole path: "icons/coin" is read from
        // "prefabs/textureprefab/icons/coin.prefab".
        LoadAssetInEditor({std::string(AppConst::PrefabPath) + texDir + path + ".prefab"}, nullptr,
                          std::move(func));
        return;
    }
    // "icons/coin" becomes the directory "textureprefab/icons" and the name "coin"; LoadPrefab
    // then puts "prefabs/" in front and adds the extensions.
    auto [dir, name] = SplitPath(path, "");
    // The directory part follows "textureprefab/" directly, so a bare name loads from the
    // bundle "prefabs/textureprefab/.kelbund".
    LoadPrefab(dir.empty() ? texDir : texDir + dir, {name}, nullptr, std::move(func));
}

// Here `path` is the directory alone, and an empty `texNames` asks for every template in it.
void ResourceManager::LoadTexture(const std::string& path, const std::vector<std::string>& texNames,
                                  binding::LuaFunction func) {
    LoadPrefab(AppConst::TexPrefabPath + path, texNames, nullptr, std::move(func));
}

engine::SceneObject* ResourceManager::GetInstance(const engine::ObjectTemplate* objectTemplate) {
    if (objectTemplate == nullptr) {
        return nullptr;
    }
    return engine::Instantiate(*objectTemplate);
}

engine::LayoutRect* ResourceManager::AddPrefabChild(engine::SceneObject* parent,
                                                    const engine::ObjectTemplate* objectTemplate) {
    if (parent == nullptr || objectTemplate == nullptr) {
        return nullptr;
    }
    engine::SceneObject* instance = engine::Instantiate(*objectTemplate, parent);
    if (instance == nullptr) {
        return nullptr;
    }
    engine::Transform* transform = instance->transform();
    // Replaces whatever scale the instance came with; its rotation is left alone.
    transform->SetLocalScale({1, 1, 1});
    auto* rect = dynamic_cast<engine::LayoutRect*>(transform);
    if (rect != nullptr) {
        rect->SetSizeDelta({});  // both edges on the anchors
        rect->SetAnchoredPosition({});
    } else {
        // A plain transform has no anchors, so it is put at the parent's origin. The child exists
        // in this case too, although null is returned.
        transform->SetLocalPosition({});
    }
    return rect;
}

void ResourceManager::RemoveAllChildren(engine::SceneObject* parent) {
    if (parent == nullptr) {
        return;
    }
    // A copy, because detaching a child changes the parent's own list during the loop.
    std::vector<engine::SceneObject*> children = parent->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Destroy(*it);
    }
    // Detaching empties the parent within this call, whenever the destruction takes effect. The
    // pointers are used after Destroy, so this pass relies on Destroy not freeing the objects at
    // once.
    for (engine::SceneObject* child : children) {
        child->SetParent(nullptr);
    }
}

// Reads straight from the given bundle: the asset cache is not consulted or filled, and no holder
// is added, so the caller must see to it that the bundle stays open during the call.
std::shared_ptr<engine::ObjectTemplate> ResourceManager::LoadGoFromBundle(engine::AssetBundle* ab,
                                                                          const std::string& name) {
    if (ab == nullptr) {
        return nullptr;
    }
    return ab->LoadAsset<engine::ObjectTemplate>(name);
}

}  // namespace Corvane
