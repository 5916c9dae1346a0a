#pragma once

#include <string>

#include "apps/corvane/Options.h"

namespace corvane_app {

// `corvane lua DIR`: the facade and the script host alone, loose scripts from DIR,
// "Main.lua" and its Main, then frames with the looper attached.
int RunSandbox(const std::string& dir, const CommonOptions& options);

}  // namespace corvane_app
