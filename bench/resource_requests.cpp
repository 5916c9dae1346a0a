// 10,000 requests for templates of one bundle, merged into one entry and delivered in
// one pass: while the bundle is open (one frame: the first request holds the bundle, the
// rest join it) and while it is being opened (its web request and opening included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/BundleManifest.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "host/assets/ResourceManager.h"

namespace {

constexpr int kRequests = 10000;
constexpr int kTemplates = 8;

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A package with the bundle prefabs/ui.kelbund and its manifest, and an initialised
// manager on "GameManager".
struct World {
    std::string dir;
    Corvane::ResourceManager* mgr = nullptr;

    World() {
        char pattern[] = "/tmp/corvane-bench-XXXXXX";
        dir = mkdtemp(pattern);
        engine::log::SetEnabled(false);
        engine::PlatformSettings& s = engine::Platform::Settings();
        s.persistentDir = dir + "/persistent";
        s.contentDir = dir + "/content";
        std::filesystem::create_directories(s.contentDir + "/prefabs");
        std::string error;
        engine::BundleWriter ui("prefabs/ui.kelbund");
        for (int i = 0; i < kTemplates; ++i) {
            const std::string name = "Item" + std::to_string(i);
            ui.AddAsset("prefabs/ui/" + name + ".prefab", engine::AssetType::Template,
                        Bytes(R"({"name": ")" + name + R"(", "children": [{"name": "Label"}]})"));
        }
        ui.Write(s.contentDir + "/prefabs/ui.kelbund", error);
        engine::BundleWriter manifest(engine::BundleManifest::kBundleName);
        manifest.AddAsset(engine::BundleManifest::kAssetName, engine::AssetType::Manifest,
                          Bytes(engine::BundleManifest::ToJson({{"prefabs/ui.kelbund", {}}})));
        manifest.Write(s.contentDir + "/StreamingAssets", error);

        mgr = engine::SceneObject::Create("GameManager")->AddComponent<Corvane::ResourceManager>();
        bool ready = false;
        mgr->Initialize("StreamingAssets", [&ready] { ready = true; });
        for (int i = 0; i < 1000 && !ready; ++i) {
            engine::Application::Instance().RunFrame();
        }
    }
    ~World() {
        engine::Application::Reset();
        std::filesystem::remove_all(dir);
    }

    // Issues the requests and runs frames until every one was delivered.
    int RequestAll() {
        int delivered = 0;
        const auto count = [&delivered](const Corvane::AssetList&) { ++delivered; };
        for (int i = 0; i < kRequests; ++i) {
            mgr->LoadPrefab("UI/Item" + std::to_string(i % kTemplates), count);
        }
        int frames = 0;
        while (delivered < kRequests && frames < 100000) {
            engine::Application::Instance().RunFrame();
            ++frames;
        }
        return frames;
    }
};

void MergedRequestsOpenBundle(benchmark::State& state) {
    World world;
    world.RequestAll();  // opens the bundle and fills the cache
    int frames = 0;
    for (auto _ : state) {
        frames = world.RequestAll();
    }
    state.counters["frames"] = frames;
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(MergedRequestsOpenBundle)->Unit(benchmark::kMillisecond);

void MergedRequestsOpeningBundle(benchmark::State& state) {
    World world;
    world.RequestAll();
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (world.mgr->m_LoadedAssetBundles.count("prefabs/ui.kelbund") != 0) {
            world.mgr->UnloadAssetBundle("prefabs/ui");
        }
        state.ResumeTiming();
        frames = world.RequestAll();
    }
    state.counters["frames"] = frames;
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(MergedRequestsOpeningBundle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
