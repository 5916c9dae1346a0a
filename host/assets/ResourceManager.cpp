// The bundle registry: name resolution, opening bundles after their dependencies, holder
// counts and unloading.
#include "host/assets/ResourceManager.h"

#include <chrono>

#include "engine/assets/AssetName.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/WebRequest.h"
#include "host/shell/AppConst.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(ResourceManager, resManager, m_ResMgr, ManagerName::Resource)

// Creatable by type name, as components are from templates and scripts.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<ResourceManager>(std::vector<engine::ComponentField>{});

namespace {

// Wall-clock time, so a clock adjustment shows up in the difference of two readings. Here it feeds
// only the logged load time.
std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Without the length test the subtraction would wrap for a short text and compare would throw
// std::out_of_range.
bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The name under which a bundle is looked up in the package, once mapped. The map is
// outside input like any content, so a mapped name must stay a plain relative name.
std::optional<std::string> PackageName(const ResourceManager& mgr, const std::string& abName) {
    // Refusal is reported by an empty optional, so the loaders leave their address unset and end
    // in their "bundle is null" branch without trying to open anything.
    std::string mapped = mgr.GetConfusePath(abName);
    if (std::string why = engine::CheckRelativeName(mapped); !why.empty()) {
        engine::log::Error("ResourceManager: the bundle " + abName + " maps to the refused name '" +
                           mapped + "': " + why);
        return std::nullopt;
    }
    return mapped;
}

}  // namespace

ResourceManager::ResourceManager() : m_AssetCache(AppConst::AssetCacheSize) {}

ResourceManager::~ResourceManager() = default;

void ResourceManager::OnDestroyed() {
    m_LoadRequests.clear();
    for (auto& [name, info] : m_LoadedAssetBundles) {
        // Dereferenced without a null test: the loaders below register an entry only once they
        // hold an open bundle, and code that adds entries must keep to that.
        info->m_AssetBundle->Unload(false);
    }
    m_LoadedAssetBundles.clear();
    m_Dependencies.clear();
}

void ResourceManager::SetDownloadingUrls() {
    m_BaseDownloadingURL = Util::GetRelativePath();
    m_ResDownloadingURL = Util::GetStreamingPath();
}

void ResourceManager::Initialize(const std::string& manifestName, std::function<void()> initOK) {
    // The base addresses have to be in place before the manifest is requested, because
    // OnLoadAssetBundle puts one of them in front of every bundle name it downloads.
    SetDownloadingUrls();
    RequestManifest(manifestName, std::move(initOK));
}

void ResourceManager::RequestManifest(const std::string& manifestName,
                                      std::function<void()> initOK) {
    // The manifest is requested like any other asset, but its type makes OnLoadAssetBundle skip
    // the dependency step, which itself needs the manifest. initOK runs whether or not an object
    // arrived, so it is no proof that m_AssetBundleManifest is set; a first object of another type
    // leaves it null.
    LoadAsset(manifestName, {engine::BundleManifest::kAssetName}, engine::AssetType::Manifest,
              [this, initOK = std::move(initOK)](const AssetList& objects) {
                  if (!objects.empty()) {
                      m_AssetBundleManifest =
                          std::dynamic_pointer_cast<engine::BundleManifest>(objects.front());
                  }
                  if (initOK) {
                      initOK();
                  }
              },
              {});
}

// Turns a caller's name into the key used by the registry. The manifest's own bundle name passes
// unchanged, so it resolves before any manifest exists. UI/Login becomes ui/login plus the
// extension and is returned without checking that such a bundle exists; Login has no folder, so it
// is searched by file name in the manifest and gives nothing when there is no manifest or no
// match.
std::optional<std::string> ResourceManager::GetRealAssetPath(const std::string& abName) const {
    if (abName == engine::BundleManifest::kBundleName) {
        return abName;
    }
    std::string name = engine::ToLowerAscii(abName);
    if (!EndsWith(name, AppConst::ExtName)) {
        name += AppConst::ExtName;
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    if (m_AssetBundleManifest == nullptr) {
        return std::nullopt;
    }
    if (const std::string* bundle = m_AssetBundleManifest->FindByFileName(name)) {
        return *bundle;
    }
    return std::nullopt;
}

// Downloads one bundle and registers it, after the loads of its dependencies have ended. The name
// is taken by value because the routine outlives the call that started it. A copy in the data path
// wins over the packaged one, and only packaged names go through the name mapping.
engine::Routine ResourceManager::OnLoadAssetBundle(std::string abName, engine::AssetType type) {
    std::optional<std::string> url;
    if (Util::IsFileInDataPath(abName)) {
        url = m_BaseDownloadingURL + abName;
    } else if (auto mapped = PackageName(*this, abName)) {
        url = m_ResDownloadingURL + *mapped;
    }
    const std::int64_t start = NowMilliseconds();

    if (type != engine::AssetType::Manifest && m_AssetBundleManifest != nullptr) {
        const std::vector<std::string> dependencies =
            m_AssetBundleManifest->GetAllDependencies(abName);
        if (!dependencies.empty()) {
            // GetLoadedAssetBundle reads this record to check that the dependencies are open, and
            // UnloadDependencies to release them.
            m_Dependencies[abName] = dependencies;
            for (const std::string& dep : dependencies) {
                // Each dependency gains one holder, noted wherever it currently stands: on the
                // open bundle, on the pending request, or on a new request. If A and B both need
                // C, A creates the request with dep_times 1, B raises it to 2, and LoadOneBundle
                // registers C with 2 holders.
                if (auto open = m_LoadedAssetBundles.find(dep);
                    open != m_LoadedAssetBundles.end()) {
                    ++open->second->m_DependenceCount;
                } else if (auto pending = m_LoadRequests.find(dep);
                           pending != m_LoadRequests.end()) {
                    ++pending->second->dep_times;
                } else {
                    auto entry = std::make_shared<LoadRequestInfo>();
                    entry->dep_times = 1;
                    // The entry goes into the map before the routine starts, since LoadOneBundle
                    // looks it up there to learn how many holders are waiting.
                    m_LoadRequests[dep] = entry;
                    engine::RoutineHandle handle = StartRoutine(LoadOneBundle(dep));
                    // A refused start must not leave the entry pending for ever.
                    if (!handle.IsRunning()) {
                        if (auto it = m_LoadRequests.find(dep);
                            it != m_LoadRequests.end() && it->second == entry) {
                            m_LoadRequests.erase(it);
                        }
                    }
                }
            }
            // Tested once per frame: the first test runs now, so the download starts one
            // frame later at the earliest.
            int waits = 0;
            while (true) {
                bool loaded = true;
                for (const std::string& dep : dependencies) {
                    // Waits for requests to disappear, not for bundles to open. LoadOneBundle
                    // removes its entry after a failure too, so a broken dependency does not block
                    // here; GetLoadedAssetBundle is what later reports it as not loaded.
                    if (m_LoadRequests.count(dep) != 0) {
                        loaded = false;
                        break;
                    }
                }
                ++waits;
                if (waits >= kDependencyWaitLimit) {
                    engine::log::Error(abName +
                                       "怎么等待了一万年（600帧）？检查下是不是循环依赖了！");
                    // Giving up ends the routine before the download, so this run does not
                    // register the bundle.
                    co_return;
                }
                co_await engine::NextFrame{};
                if (loaded) {
                    break;
                }
            }
        }
    }

    // A bundle stays registered once opened; opening it a second time would leave two
    // open copies under one name, so the registered one is kept with its holders.
    if (m_LoadedAssetBundles.count(abName) != 0) {
        co_return;
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    if (url) {
        // The bundle opens as its bytes arrive, off the main thread, together with the
        // templates its waiting requests ask for.
        std::vector<std::string> preload;
        // Collected after the dependency wait, so that requests which joined during the wait have
        // their templates preloaded as well.
        if (auto pending = m_LoadRequests.find(abName); pending != m_LoadRequests.end()) {
            for (const LoadAssetRequest& request : pending->second->request_list) {
                if (request.assetType == engine::AssetType::Template) {
                    preload.insert(preload.end(), request.assetNames.begin(),
                                   request.assetNames.end());
                }
            }
        }
        auto download = std::make_shared<engine::BundleDownload>(*url, std::move(preload));
        std::shared_ptr<engine::WebRequest> request = engine::WebRequest::Get(*url, {}, download);
        co_await engine::Await(request);
        if (engine::log::Enabled()) {
            engine::log::Info("add bundle " + abName + " cost time " +
                              std::to_string(NowMilliseconds() - start));
        }
        if (request->error().empty()) {
            bundle = download->Take().bundle;
        } else {
            engine::log::Error("ResourceManager: " + *url + ": " + request->error());
        }
    }
    if (bundle == nullptr) {
        engine::log::Warning("bundle is null :" + abName);
        co_return;
    }
    // The name is checked again because another routine may have registered it during the
    // download; the new copy is then closed and the registered one kept. try_emplace inserts an
    // empty pointer that is filled just below, so no co_await may come between the two steps.
    auto [slot, added] = m_LoadedAssetBundles.try_emplace(abName);
    if (!added) {
        bundle->Unload(false);
        co_return;
    }
    slot->second = std::make_shared<AssetBundleInfo>(std::move(bundle));
}

// Opens one dependency straight from a file path and hands it the holders that gathered meanwhile.
// It starts nothing for the dependencies of that bundle itself.
engine::Routine ResourceManager::LoadOneBundle(std::string abName) {
    std::optional<std::string> path;
    if (Util::IsFileInDataPath(abName)) {
        path = engine::fs::Resolve(Util::DataPath() + abName);
    } else if (auto mapped = PackageName(*this, abName)) {
        path = engine::Platform::Settings().contentDir + "/" + *mapped;
    }
    std::shared_ptr<engine::AssetBundle> bundle;
    if (path) {
        std::shared_ptr<engine::BundleOpenOperation> open = engine::AssetBundle::OpenAsync(*path);
        co_await engine::Await(open);
        bundle = open->bundle();
    }

    std::shared_ptr<LoadRequestInfo> entry;
    // Looked up only after the await, so holders and requests that joined while the file was
    // opening are included. The shared pointer keeps the entry alive even if the map changes
    // during the callbacks.
    if (auto it = m_LoadRequests.find(abName); it != m_LoadRequests.end()) {
        entry = it->second;
    }
    if (bundle != nullptr) {
        // A missing entry, for instance after OnDestroyed cleared the map, counts as no holders.
        const std::int32_t holders = entry != nullptr ? entry->dep_times : 0;
        std::shared_ptr<AssetBundleInfo> info;
        if (auto it = m_LoadedAssetBundles.find(abName); it != m_LoadedAssetBundles.end()) {
            // Registered meanwhile: keep that copy and close this one.
            info = it->second;
            // Added, not assigned, because the registered copy may already have holders: 1 there
            // and 2 waiting make 3.
            info->m_DependenceCount += holders;
            bundle->Unload(false);
        } else {
            info = std::make_shared<AssetBundleInfo>(std::move(bundle));
            info->m_DependenceCount = holders;
            m_LoadedAssetBundles[abName] = info;
        }
        // Runs after registration, so code reached from the callbacks finds the bundle in
        // m_LoadedAssetBundles.
        if (entry != nullptr && !entry->request_list.empty()) {
            CallbackRequestList(info, *entry);
        }
    } else {
        engine::log::Error("bundle is null :" + abName);
    }
    // Removing the entry is what ends the wait in OnLoadAssetBundle, so it happens after success
    // and failure alike. The identity test spares a newer request stored under the same name.
    if (auto it = m_LoadRequests.find(abName); it != m_LoadRequests.end() && it->second == entry) {
        m_LoadRequests.erase(it);
    }
}

// Returns the bundle only while every recorded dependency is open too; otherwise it logs the first
// one absent and returns null. It expects the full registry name, as given by GetRealAssetPath,
// and does not change the holder count.
std::shared_ptr<AssetBundleInfo> ResourceManager::GetLoadedAssetBundle(const std::string& abName) {
    auto it = m_LoadedAssetBundles.find(abName);
    if (it == m_LoadedAssetBundles.end()) {
        return nullptr;
    }
    if (auto deps = m_Dependencies.find(abName); deps != m_Dependencies.end()) {
        for (const std::string& dep : deps->second) {
            if (m_LoadedAssetBundles.count(dep) == 0) {
                engine::log::Error(abName + " dependent: " + dep + "not loaded");
                return nullptr;
            }
        }
    }
    return it->second;
}

void ResourceManager::UnloadAssetBundle(const std::string& abName, bool isThorough) {
    // A name that cannot be resolved, such as one without a folder before the manifest has
    // arrived, makes the call do nothing.
    std::optional<std::string> full = GetRealAssetPath(abName);
    if (!full) {
        return;
    }
    engine::log::Info(std::to_string(m_LoadedAssetBundles.size()) +
                      " assetbundle(s) in memory before unloading " + *full);
    UnloadAssetBundleInternal(*full, isThorough);
    UnloadDependencies(*full, isThorough);
    engine::log::Info(std::to_string(m_LoadedAssetBundles.size()) +
                      " assetbundle(s) in memory after unloading " + *full);
}

// Takes one holder away and closes the bundle when none is left: 2 becomes 1 and it stays, 1
// becomes 0 and it closes. A bundle registered with 0 holders closes on the first call, since -1
// is not above zero either.
void ResourceManager::UnloadAssetBundleInternal(const std::string& abName, bool isThorough) {
    auto it = m_LoadedAssetBundles.find(abName);
    if (it == m_LoadedAssetBundles.end()) {
        return;
    }
    // This copy keeps the info alive past the erase. Erasing first means the registry no longer
    // offers the bundle by the time it is closed.
    std::shared_ptr<AssetBundleInfo> info = it->second;
    if (--info->m_DependenceCount > 0) {
        return;
    }
    m_LoadedAssetBundles.erase(it);
    info->m_AssetBundle->Unload(isThorough);
    engine::log::Info(abName + " has been unloaded successfully");
}

void ResourceManager::UnloadDependencies(const std::string& abName, bool isThorough) {
    auto it = m_Dependencies.find(abName);
    if (it == m_Dependencies.end()) {
        return;
    }
    // The list is moved out and its record erased before the loop, so a second call for the same
    // name finds nothing and cannot release the same holders twice.
    const std::vector<std::string> dependencies = std::move(it->second);
    m_Dependencies.erase(it);
    for (const std::string& dep : dependencies) {
        // Releases direct entries only: the internal call does not look at the dependency record
        // of the bundle it closes.
        UnloadAssetBundleInternal(dep, isThorough);
    }
}

}  // namespace Corvane
