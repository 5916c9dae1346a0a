// Util.md5file over a content tree of 1,000 files totalling 200 MiB, against md5sum and
// `openssl md5` hashing the same files in the same run. Prints the throughput ratios
// (goal: at least 0.95 of the faster reference).
//
// The tree is built once in the system's temporary directory (or CORVANE_BENCH_DIR) and
// reused; every file is read once before timing so all three start from a warm cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/content/Md5.h"

// Times three ways of hashing the same files and prints each one's best pass and its ratio to the
// in-process hasher. main fills g_files while creating the tree, reads every file once, and only
// then starts the benchmarks, which all walk g_files. Measure keeps the shortest pass per name in
// g_bestSeconds, which main reads after the runs. The in-process hasher is called file by file,
// while each tool gets the whole list in one child process, so its time includes one process start
// per pass.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr std::int64_t kTotalBytes = 200LL << 20;

// BuildTree appends to this list without clearing it, so it must run once per process.
std::vector<std::string> g_files;
std::map<std::string, double> g_bestSeconds;

fs::path TreeDir() {
    if (const char* dir = std::getenv("CORVANE_BENCH_DIR")) {
        return fs::path(dir) / "md5file-tree";
    }
    return fs::temp_directory_path() / "corvane-md5file-tree";
}

// Sizes spread from about a tenth to about twice the mean, summing to exactly 200 MiB.
std::vector<std::int64_t> FileSizes() {
    // Files come in pairs lying equally far above and below the mean, so each pair adds exactly
    // twice the mean. For i = 2, (2 * 37) % 90 = 74, so delta is 74% of 209715, or 155189, and the
    // sizes are 364904 and 54526.
    std::vector<std::int64_t> sizes;
    const std::int64_t mean = kTotalBytes / kFiles;
    std::int64_t sum = 0;
    // Needs an even kFiles: an odd one would leave the list one short of what BuildTree indexes.
    for (int i = 0; i < kFiles - 1; i += 2) {
        const std::int64_t delta = mean * ((i * 37) % 90) / 100;
        sizes.push_back(mean + delta);
        sizes.push_back(mean - delta);
        sum += 2 * mean;
    }
    // The division dropped a remainder: 1000 * 209715 is 200 bytes below kTotalBytes, and the last
    // file takes them.
    sizes.back() += kTotalBytes - sum;
    return sizes;
}

void BuildTree() {
    const fs::path dir = TreeDir();
    const std::vector<std::int64_t> sizes = FileSizes();
    // Must not be zero, since the xorshift steps below turn zero into zero and every byte would be
    // the same.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<char> buffer;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path path = dir / ("d" + std::to_string(i % 10)) / ("f" + std::to_string(i));
        g_files.push_back(path.string());
        std::error_code ec;
        // A file is kept on its size alone. For a missing file file_size sets ec and returns the
        // largest uintmax_t, which matches no size here, so the file gets written.
        if (fs::file_size(path, ec) == static_cast<std::uintmax_t>(sizes[i])) {
            continue;
        }
        fs::create_directories(path.parent_path());
        buffer.resize(static_cast<std::size_t>(sizes[i]));
        for (char& c : buffer) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state);
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before WarmCache reads it.
        std::ofstream(path, std::ios::binary)
            .write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
}

void WarmCache() {
    std::vector<char> buffer(1 << 20);
    for (const std::string& file : g_files) {
        int fd = ::open(file.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// Runs a reference tool over every file with its output discarded.
void RunTool(const std::vector<std::string>& command) {
    // Holds borrowed pointers into command and g_files, both of which outlive the spawn.
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    for (const std::string& file : g_files) {
        argv.push_back(const_cast<char*>(file.c_str()));
    }
    // The argument array has to end in a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Waiting for the child is part of the timed work; without it the clock would stop right after
    // the spawn.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

template <typename Work>
void Measure(benchmark::State& state, const std::string& name, Work work) {
    // The library may call a benchmark function several times while it looks for an iteration
    // count. try_emplace sets the starting maximum only on the first call, so the best spans all
    // of them.
    double& best =
        g_bestSeconds.try_emplace(name, std::numeric_limits<double>::max()).first->second;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void BM_Md5File(benchmark::State& state) {
    Measure(state, "md5file", [] {
        for (const std::string& file : g_files) {
            benchmark::DoNotOptimize(Corvane::Md5File(file));
        }
    });
}

void BM_Md5sum(benchmark::State& state) {
    Measure(state, "md5sum", [] { RunTool({"md5sum", "--"}); });
}

void BM_OpensslMd5(benchmark::State& state) {
    Measure(state, "openssl md5", [] { RunTool({"openssl", "md5"}); });
}

// Real time is needed for a fair comparison: the tools work in child processes, whose CPU time the
// default measurement would not count.
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OpensslMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BuildTree();
    WarmCache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto ours = g_bestSeconds.find("md5file");
    // A command-line filter can leave our benchmark out, and then there is nothing to compare
    // with.
    if (ours == g_bestSeconds.end()) {
        return 0;
    }
    const double mib = static_cast<double>(kTotalBytes) / (1 << 20);
    std::printf("\nbest of each, %d files, %.0f MiB:\n", kFiles, mib);
    for (const auto& [name, seconds] : g_bestSeconds) {
        std::printf("  %-12s %8.1f ms  %8.1f MiB/s\n", name.c_str(), seconds * 1000, mib / seconds);
    }
    // All passes hash the same bytes, so the throughput ratio is the inverse ratio of times: 500
    // ms for a tool against 400 ms for ours gives 1.25.
    for (const auto& [name, seconds] : g_bestSeconds) {
        if (name != "md5file") {
            std::printf("md5file throughput ratio vs %s: %.3f\n", name.c_str(),
                        seconds / ours->second);
        }
    }
    return 0;
}
