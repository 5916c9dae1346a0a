#pragma once

#include "apps/corvane/Options.h"

namespace corvane_app {

// Runs the frame loop as the options say. With --screenshot, frames are drawn offscreen
// and the --screenshot-frame'th one is written as a PNG; without --frames the run then
// stops. Returns the exit status (1 when the screenshot cannot be taken).
int RunFrames(const CommonOptions& options);

}  // namespace corvane_app
