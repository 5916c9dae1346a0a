/*
 * Brings the game from launch to running scripts and later decides whether the packaged content
 * must be copied out. Creation sets up the device and asks for the manifest bundle; its completion
 * callback starts CheckExtractLuaFiles, which ends in OnResourceInited and so in the script host.
 * CheckExtractResource then compares the data directory with the running engine version and either
 * reports completion at once or starts the full extraction routine.
 */
#include "host/content/GameManager.h"

#include <exception>
#include <stdexcept>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "host/assets/ResourceManager.h"
#include "host/network/NetworkManager.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

void GameManager::OnCreate() {
    Init();
}

void GameManager::Init() {
    // Every manager lives on this object, so all of them survive scene changes.
    sceneObject()->KeepAcrossScenes();
    engine::Application& app = engine::Application::Instance();
    app.screenNeverSleeps = true;
    app.targetFrameRate = AppConst::GameFrameRate;
    if (engine::Platform::Kind() == engine::PlatformKind::Android) {
        AppConst::PlatformName = "Android";
    }
    ResourceManager* resources = resManager();
    if (resources == nullptr) {
        engine::log::Error("GameManager: no ResourceManager to load the bundle manifest with");
        return;
    }
    // The manifest may finish loading after this manager is gone; Get() then gives null and no
    // routine is started.
    engine::Ref<GameManager> self(this);
    resources->Initialize(kManifestName, [self] {
        if (GameManager* gm = self.Get()) {
            gm->StartRoutine([gm] { return gm->CheckExtractLuaFiles(); });
        }
    });
}

void GameManager::OnResourceInited() {
    if (LuaManager* lua = luaManager()) {
        lua->InitStart();
    }
}

void GameManager::OnDestroyed() {
    // The network goes first, while the scripts can still hear about it.
    if (NetworkManager* network = netManager()) {
        network->Unload();
    }
    if (LuaManager* lua = luaManager()) {
        lua->Close();
    }
    engine::log::Info("~GameManager was destroyed");
}

void GameManager::CheckExtractResource(ExtractCallback callback) {
    const std::string dataPath = Util::DataPath();
    const std::string version = engine::Platform::EngineVersion();
    // Judged before the marker is rewritten below, because afterwards the version would match
    // whatever the directory holds. A directory with a file list but a marker from another engine
    // version is therefore extracted again in full.
    bool complete =
        engine::fs::IsDirectory(dataPath) && engine::fs::IsFile(dataPath + kFileListName);
    if (engine::fs::IsFile(dataPath + kVersionMarkerName)) {
        complete = complete && VersionMarkerMatches(dataPath, version);
    } else {
        complete = false;
    }

    auto fail = [&](const std::string& why) {
        engine::log::Error(why);
        if (callback) {
            callback(false, kFailedText, 1.f);
        }
    };
    try {
        if (!engine::fs::IsDirectory(dataPath) && !engine::fs::CreateDirectories(dataPath)) {
            throw std::runtime_error("cannot create the data directory " + dataPath);
        }
        WriteVersionMarker(dataPath, version);
    } catch (const std::exception& e) {
        fail(std::string("CheckExtractResource: ") + e.what());
        return;
    }

    if (complete) {
        if (callback) {
            callback(true, kCheckingText, 1.f);
        }
        return;
    }
    // OnExtractResource sets this flag as its first step, so a flag still false right after
    // StartRoutine means the routine never ran. The callback is passed on as a copy, which leaves
    // it usable for the failure report here.
    m_extractBegan = false;
    StartRoutine(ExtractForScripts(callback));
    if (!m_extractBegan) {
        fail("CheckExtractResource: the extraction routine cannot start on " + name() +
             ": the manager is inactive or being destroyed");
    }
}

// Only the source path uses this name; the copy keeps its listed name. Without a ResourceManager
// the listed name serves for both.
std::string GameManager::PackagedName(const std::string& listed) {
    ResourceManager* resources = resManager();
    return resources != nullptr ? resources->GetConfusePath(listed) : listed;
}

}  // namespace Corvane
