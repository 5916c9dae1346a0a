#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace corvane_app {

// Flags every subcommand takes: the emulated platform, its directories, the frame loop.
struct CommonOptions {
    std::string platform = "desktop";
    std::string persistentDir;
    std::string contentDir;
    std::string frameworkRoot;
    std::string driveRoot;
    std::string engineVersion;
    std::string caFile;
    std::string builtinDir;
    std::string logFile;
    std::string base64Alphabet;
    std::string activityConfig;
    std::string activityCommand;
    int activityTimeoutMs = 1000;
    std::string sysRoot;
    std::optional<uint32_t> maxFrameBytes;
    std::optional<int> frames;
    bool realtime = false;
    std::string screenshot;
    int screenshotFrame = 1;
    bool window = false;
    int windowWidth = 1280;
    int windowHeight = 720;
};

void AddCommonOptions(CLI::App& app, CommonOptions& options);

// The largest side --window-size accepts.
constexpr int kMaxWindowSide = 16384;
// "WIDTHxHEIGHT" in pixels, each 1 to kMaxWindowSide; false (outputs untouched) otherwise.
bool ParseWindowSize(std::string_view text, int& width, int& height);

// Fills the engine's platform settings and the log from the options; false (with a
// message on stderr) when they are unusable.
bool ApplyCommonOptions(const CommonOptions& options);

// Releases what ApplyCommonOptions set up for the run (the native activity).
void ReleaseCommonOptions();

}  // namespace corvane_app
