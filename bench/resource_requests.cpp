// 10,000 requests for templates of one bundle, merged into one entry and delivered in
// one pass: while the bundle is open (one frame: the first request holds the bundle, the
// rest join it) and while it is being opened (its web request and opening included).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/AssetPackage.h"

namespace {

constexpr int kRequests = 10000;
constexpr int kTemplates = 8;

std::vector<AssetPackage::Bundle> UiBundle() {
    AssetPackage::Bundle ui{"prefabs/ui.kelbund", {}};
    for (int i = 0; i < kTemplates; ++i) {
        const std::string name = "Item" + std::to_string(i);
        ui.templates.push_back({"prefabs/ui/" + name + ".prefab",
                                R"({"name": ")" + name + R"(", "children": [{"name": "Label"}]})"});
    }
    return {ui};
}

// A package with the bundle prefabs/ui.kelbund and its manifest, and an initialised
// manager on "GameManager".
struct World : AssetPackage {
    World() : AssetPackage(UiBundle()) {}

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
