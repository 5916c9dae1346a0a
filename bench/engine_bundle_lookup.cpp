// A bundle of N object templates (N up to 20,000): writing it, opening it, and loading
// every template by its short name, as a panel list asks for them. Each step must grow
// linearly with N; the reported complexity (oN, with its RMS) shows a name lookup that
// scans the whole index as a quadratic term.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetType.h"
#include "engine/assets/BundleWriter.h"

namespace {

std::string BundlePath(std::int64_t n) {
    return (std::filesystem::temp_directory_path() /
            ("corvane-bench-lookup-" + std::to_string(::getpid()) + "-" + std::to_string(n) +
             ".kelbund"))
        .string();
}

std::string WriteBundle(std::int64_t n) {
    engine::BundleWriter writer("prefabs/many.kelbund");
    for (std::int64_t i = 0; i < n; ++i) {
        const std::string name = "Panel" + std::to_string(i);
        const std::string json = R"({"name": ")" + name + R"("})";
        writer.AddAsset("prefabs/many/" + name + ".prefab", engine::AssetType::Template,
                        std::vector<std::uint8_t>(json.begin(), json.end()));
    }
    const std::string path = BundlePath(n);
    std::string error;
    if (!writer.Write(path, error)) {
        return {};
    }
    return path;
}

void WriteTemplates(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteBundle(state.range(0)));
    }
    std::filesystem::remove(BundlePath(state.range(0)));
    state.SetComplexityN(state.range(0));
}

void OpenAndLoadEveryTemplate(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::string path = WriteBundle(n);
    if (path.empty()) {
        state.SkipWithError("the bundle could not be written");
        return;
    }
    for (auto _ : state) {
        auto opened = engine::AssetBundle::Open(path);
        if (opened.bundle == nullptr) {
            state.SkipWithError(opened.error.c_str());
            return;
        }
        std::int64_t found = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            found += opened.bundle->LoadAsset("panel" + std::to_string(i), std::nullopt) != nullptr;
        }
        if (found != n) {
            state.SkipWithError("a template was not found");
            return;
        }
        opened.bundle->Unload(true);
    }
    std::filesystem::remove(path);
    state.SetComplexityN(n);
}

BENCHMARK(WriteTemplates)
    ->Arg(1250)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(OpenAndLoadEveryTemplate)
    ->Arg(1250)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
