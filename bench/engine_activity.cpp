// What one call into the native activity costs the frame that makes it: the built-in
// stand-in, and a round trip to an external activity process over its JSON lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "engine/log/Log.h"
#include "engine/platform/ProcessActivity.h"
#include "engine/platform/StandInActivity.h"

namespace {

void BM_StandInCall(benchmark::State& state) {
    engine::log::SetEnabled(false);
    engine::StandInActivity activity;
    activity.CallVoid("TextToClipboard", {std::string("copied")});
    for (auto _ : state) {
        benchmark::DoNotOptimize(activity.CallString("GetText"));
    }
}
BENCHMARK(BM_StandInCall);

// A phone that answers every call at once with the text "x".
constexpr const char* kEchoPhone =
    "exec python3 -c 'import sys, json\n"
    "for line in sys.stdin:\n"
    "    call = json.loads(line)\n"
    "    sys.stdout.write(json.dumps({\"id\": call[\"id\"], \"result\": \"x\"}) + \"\\n\")\n"
    "    sys.stdout.flush()\n'";

void BM_ProcessRoundTrip(benchmark::State& state) {
    std::string why;
    auto activity =
        engine::ProcessActivity::Start(kEchoPhone, std::chrono::milliseconds(2000), why);
    if (!activity) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string arg(static_cast<std::size_t>(state.range(0)), 'a');
    activity->CallString("GetText");  // the phone's own start is not the call's cost
    for (auto _ : state) {
        benchmark::DoNotOptimize(activity->CallString("GetText", {arg, std::int32_t{7}, true}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ProcessRoundTrip)->Arg(16)->Arg(64 << 10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
