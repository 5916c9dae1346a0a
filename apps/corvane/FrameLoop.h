#pragma once

#include "apps/corvane/Options.h"

namespace corvane_app {

// Runs the frame loop as the options say. With --window, frames are drawn in a desktop
// window (engine::SdlWindow) until it is closed, the scripts end the run or --frames have
// run. With --screenshot, the --screenshot-frame'th frame (drawn offscreen, or the
// window's) is written as a PNG; without --frames or a window the run then stops. Returns
// the exit status (1 when the window cannot open or the screenshot cannot be taken).
int RunFrames(const CommonOptions& options);

}  // namespace corvane_app
