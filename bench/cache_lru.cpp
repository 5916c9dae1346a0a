// CacheLRU against a plain std::unordered_map lookup measured in the same run.
// Prints each case's time per operation and its ratio to the map lookup; the goal is
// a ratio of at most 2 for both a cache hit and an insert that pushes out an entry.
#include "host/assets/CacheLRU.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Value = std::shared_ptr<int>;
constexpr int kCapacity = 1000;

// Keys shaped like the asset manager's: bundle name without extension, "/", asset name.
std::vector<std::string> MakeKeys(int n, const char* prefix) {
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        keys.push_back(std::string("prefabs/ui/") + prefix + "/text_for_rich_" + std::to_string(i) +
                       ".prefab");
    }
    return keys;
}

void MapLookup(benchmark::State& state) {
    auto keys = MakeKeys(kCapacity, "chat");
    std::unordered_map<std::string, Value> map;
    for (const auto& k : keys) {
        map.emplace(k, std::make_shared<int>(1));
    }
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(keys[i]);
        Value v = it->second;
        benchmark::DoNotOptimize(v);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(MapLookup);

void CacheHit(benchmark::State& state) {
    auto keys = MakeKeys(kCapacity, "chat");
    Miraldo::CacheLRU<Value> cache(kCapacity);
    for (const auto& k : keys) {
        cache.Add(k, std::make_shared<int>(1));
    }
    size_t i = 0;
    for (auto _ : state) {
        Value v;
        bool hit = cache.TryGetValue(keys[i], v);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(v);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(CacheHit);

// Every insert names a key that is not cached, so each one reuses the oldest slot.
void CacheInsert(benchmark::State& state) {
    auto keys = MakeKeys(2 * kCapacity, "chat");
    Miraldo::CacheLRU<Value> cache(kCapacity);
    Value value = std::make_shared<int>(1);
    size_t i = 0;
    for (auto _ : state) {
        cache.Add(keys[i], value);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(CacheInsert);

// For reference: a map kept at the same size by erasing one key per insert.
void MapInsertErase(benchmark::State& state) {
    auto keys = MakeKeys(2 * kCapacity, "chat");
    std::unordered_map<std::string, Value> map;
    Value value = std::make_shared<int>(1);
    for (int i = 0; i < kCapacity; ++i) {
        map.emplace(keys[static_cast<size_t>(i)], value);
    }
    size_t i = kCapacity;
    for (auto _ : state) {
        map.erase(keys[(i + kCapacity) % keys.size()]);
        map.emplace(keys[i], value);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(MapInsertErase);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Plain runs, or the medians when run with repetitions.
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto base = times_.find("MapLookup");
        if (base == times_.end() || base->second <= 0) {
            return;
        }
        std::printf("\nratio to std::unordered_map lookup (goal <= 2.0 for hit and insert):\n");
        for (const auto& [name, t] : times_) {
            std::printf("  %-16s %6.2f\n", name.c_str(), t / base->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
