#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/BundleManifest.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/assets/ResourceManager.h"

// A package in a temporary folder (its content and persistent directories): bundles of
// object templates, their manifest "StreamingAssets", and an asset manager on
// "GameManager" that has loaded the manifest. What the asset-manager benchmarks load from;
// the folder goes with the package.
struct AssetPackage {
    struct Bundle {
        std::string name;                                            // "prefabs/ui.kelbund"
        std::vector<std::pair<std::string, std::string>> templates;  // asset name, JSON
    };

    std::string dir;
    std::vector<std::string> files;  // each bundle's file, in the order given
    Corvane::ResourceManager* mgr = nullptr;

    explicit AssetPackage(const std::vector<Bundle>& bundles) {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        dir = mkdtemp(pattern);
        engine::log::SetEnabled(false);
        engine::PlatformSettings& s = engine::Platform::Settings();
        s.persistentDir = dir + "/persistent";
        s.contentDir = dir + "/content";
        std::filesystem::create_directories(s.contentDir + "/prefabs");
        std::string error;
        std::vector<engine::BundleManifest::Entry> listed;
        for (const Bundle& b : bundles) {
            engine::BundleWriter writer(b.name);
            for (const auto& [asset, json] : b.templates) {
                writer.AddAsset(asset, engine::AssetType::Template, {json.begin(), json.end()});
            }
            files.push_back(s.contentDir + "/" + b.name);
            writer.Write(files.back(), error);
            listed.push_back({b.name, {}});
        }
        engine::BundleWriter manifest(engine::BundleManifest::kBundleName);
        const std::string json = engine::BundleManifest::ToJson(listed);
        manifest.AddAsset(engine::BundleManifest::kAssetName, engine::AssetType::Manifest,
                          {json.begin(), json.end()});
        manifest.Write(s.contentDir + "/StreamingAssets", error);

        mgr = engine::SceneObject::Create("GameManager")->AddComponent<Corvane::ResourceManager>();
        bool ready = false;
        mgr->Initialize("StreamingAssets", [&ready] { ready = true; });
        for (int i = 0; i < 1000 && !ready; ++i) {
            engine::Application::Instance().RunFrame();
        }
    }
    ~AssetPackage() {
        engine::Application::Reset();
        std::filesystem::remove_all(dir);
    }
    AssetPackage(const AssetPackage&) = delete;
    AssetPackage& operator=(const AssetPackage&) = delete;
};
