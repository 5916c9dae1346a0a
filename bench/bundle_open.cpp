// Opening many small bundles: 10,000 bundles of one object template each, requested through
// the asset manager (each delivered to its callback), against opening the same archives
// with libzip from memory read by plain read() in a C++ loop (goal: at most 1.5x). Also
// prints the longest frame while they load (goal: under 16 ms), and the manager against
// libzip opening the archives and reading both entries (index and template) into memory,
// what the manager reads beyond the baseline, and against that loop also parsing both
// entries as JSON documents: the library work any manager does for such a bundle on one
// thread. Best of a few rounds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/AssetPackage.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Name(int i) {
    return "b" + std::to_string(i);
}

std::vector<AssetPackage::Bundle> OneTemplateBundles(int count) {
    std::vector<AssetPackage::Bundle> bundles;
    for (int i = 0; i < count; ++i) {
        bundles.push_back({"prefabs/" + Name(i) + ".kelbund",
                           {{"prefabs/" + Name(i) + "/Item.prefab",
                             R"({"name": "Item", "children": [{"name": "Label"}]})"}}});
    }
    return bundles;
}

struct World : AssetPackage {
    explicit World(int bundles) : AssetPackage(OneTemplateBundles(bundles)) {}

    // Requests every bundle's template and runs frames until all were delivered; returns
    // the longest frame in seconds.
    double LoadAll(int& frames) {
        int delivered = 0;
        const auto count = [&delivered](const Corvane::AssetList&) { ++delivered; };
        for (std::size_t i = 0; i < files.size(); ++i) {
            mgr->LoadPrefab(Name(static_cast<int>(i)), {"Item"}, count);
        }
        double longest = 0;
        frames = 0;
        while (delivered < static_cast<int>(files.size()) && frames < 100000) {
            const auto t0 = Clock::now();
            engine::Application::Instance().RunFrame();
            longest = std::max(longest, std::chrono::duration<double>(Clock::now() - t0).count());
            ++frames;
        }
        return longest;
    }
    void UnloadAll() {
        for (std::size_t i = 0; i < files.size(); ++i) {
            mgr->UnloadAssetBundle(Name(static_cast<int>(i)), true);
        }
        engine::Application::Instance().RunFrame();
    }

    // The baseline: read each archive with read() and open it with libzip from memory;
    // with `readEntries` also read every entry (inflated) into memory, with `parseEntries`
    // also parse each entry read as a JSON document.
    mutable int parsedObjects = 0;
    int OpenPlain(bool readEntries = false, bool parseEntries = false) const {
        int entries = 0;
        std::vector<std::uint8_t> bytes, entry;
        for (const std::string& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            ::fstat(fd, &info);
            bytes.resize(static_cast<std::size_t>(info.st_size));
            const ssize_t got = ::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            zip_error_t error;
            zip_error_init(&error);
            zip_source_t* src =
                zip_source_buffer_create(bytes.data(), static_cast<zip_uint64_t>(got), 0, &error);
            zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
            const zip_int64_t n = zip_get_num_entries(archive, 0);
            entries += static_cast<int>(n);
            for (zip_int64_t e = 0; readEntries && e < n; ++e) {
                zip_stat_t st;
                zip_stat_index(archive, static_cast<zip_uint64_t>(e), 0, &st);
                entry.resize(static_cast<std::size_t>(st.size));
                zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(e), 0);
                zip_fread(f, entry.data(), entry.size());
                zip_fclose(f);
                if (parseEntries) {
                    parsedObjects += nlohmann::json::parse(entry.begin(), entry.end()).is_object();
                }
            }
            zip_close(archive);
            zip_error_fini(&error);
        }
        return entries;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int bundles = argc > 1 ? std::stoi(argv[1]) : 10000;
    World world(bundles);
    double plain = 1e30, reading = 1e30, parsing = 1e30, managed = 1e30, longest = 1e30;
    int frames = 0, entries = 0;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        entries = world.OpenPlain();
        plain = std::min(plain, std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        world.OpenPlain(true);
        reading = std::min(reading, std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        world.OpenPlain(true, true);
        parsing = std::min(parsing, std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        const double frame = world.LoadAll(frames);
        managed = std::min(managed, std::chrono::duration<double>(Clock::now() - t0).count());
        longest = std::min(longest, frame);
        world.UnloadAll();
    }
    std::printf("%d one-template bundles (%d entries):\n", bundles, entries);
    std::printf(
        "  asset manager / libzip from read() memory: %.3fx (%.1f ms vs %.1f ms) "
        "(goal <= 1.5x)\n",
        managed / plain, managed * 1e3, plain * 1e3);
    std::printf("  asset manager / the same with both entries read: %.3fx (%.1f ms vs %.1f ms)\n",
                managed / reading, managed * 1e3, reading * 1e3);
    std::printf(
        "  asset manager / the same with both entries read and parsed: %.3fx (%.1f ms vs %.1f "
        "ms)\n",
        managed / parsing, managed * 1e3, parsing * 1e3);
    std::printf("  longest frame while loading: %.2f ms over %d frames (goal < 16 ms)\n",
                longest * 1e3, frames);
    return 0;
}
