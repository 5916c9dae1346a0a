#pragma once

#include "apps/corvane/Options.h"

namespace corvane_app {

// What a run draws into, opened before any script runs (so scripts see the window's screen
// size and play on its audio device) and closed after the world's teardown: with --window
// a desktop window (engine::SdlWindow) with sound through SDL2_mixer when there is an
// audio device; with --screenshot alone, frames drawn offscreen; otherwise nothing (the
// headless backends). A failure to open is said on stderr and makes ok() false.
class RunOutput {
  public:
    explicit RunOutput(const CommonOptions& options);
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;
    bool ok() const { return ok_; }

  private:
    bool Start();
    const CommonOptions& options_;
    bool started_ = false;
    bool ok_ = true;
};

// Runs the frame loop as the options say (into the RunOutput opened for them). With --window,
// frames are drawn in a desktop window (engine::SdlWindow) until it is closed, the scripts end the
// run or --frames have run. With --screenshot, the --screenshot-frame'th frame (drawn offscreen, or
// the window's) is written as a PNG; without --frames or a window the run then stops. Returns the
// exit status (1 when the window cannot open or the screenshot cannot be taken).
int RunFrames(const CommonOptions& options);

}  // namespace corvane_app
