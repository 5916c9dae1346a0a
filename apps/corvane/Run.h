#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "apps/corvane/Options.h"

namespace corvane_app {

// The start-up component's settings and the development switch of `corvane run`.
struct RunOptions {
    std::string channel;
    int bundleMode = 0;     // BundleMode
    int luaBundleMode = 0;  // LuaBundleMode
    int updateMode = 0;     // UpdateMode
    bool log = false;
};

void AddRunOptions(CLI::App& app, RunOptions& options);

// `corvane run`: the full boot. The first scene gets "GlobalGenerator", "GameManager" and
// an object carrying the start-up component; frames run until --frames or until the
// scripts end the run; then the world is torn down so every destruction hook runs.
int RunGame(const RunOptions& run, const CommonOptions& options);

}  // namespace corvane_app
