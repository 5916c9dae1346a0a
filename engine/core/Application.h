#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <asio/io_context.hpp>

namespace engine {

// Where a registered frame service runs within the frame (see Application).
enum class FramePhase {
    // First in the frame, before the frame's input is taken: a window's event pump queues
    // what happened since the last frame, so it is this frame's input.
    Events,
    Input,     // with the named messages, before the continuation queue (input/UI events)
    Services,  // right after the continuation queue (web-request progress and the like)
    Render,    // after the late-frame hooks, before the end-of-frame routines
};

// The frame loop. One main thread; each frame runs, in this order:
//   1. named messages, the Events services (a window's event pump), then the frame's
//      input (engine/input) and the Input services (the UI events)
//   2. results of background work due now (see BackgroundWork), the continuation
//      queue (io() polled once), then Services
//   3. start hooks
//   4. fixed steps: fixed-step hooks, then routines waiting for a fixed step
//   5. per-frame hooks
//   6. routines waiting for the next frame, for seconds, a predicate or another routine
//   7. late-frame hooks
//   8. Render services (nothing is drawn headless)
//   9. routines waiting for the end of the frame
//  10. deferred destruction
//  11. time advances
// Headless runs advance 1/60 s of game time per frame and run as fast as they can,
// waiting only for background work due in the frame (so they take the same frames on any
// machine); with PlatformSettings::realtime frames are paced to the wall clock at
// targetFrameRate, game time follows the wall clock and background work is never waited for.
class Application {
  public:
    static constexpr double kFixedStep = 1.0 / 60.0;

    static Application& Instance();
    // Tears everything down (scenes with their objects, routines, queued messages,
    // services, pending continuations and background work) and returns to the state of a
    // fresh process. Registered component types and platform settings are kept.
    static void Reset();

    void RunFrame();
    // Runs frames until Quit or until `frames` frames have run; returns the exit code.
    int Run(std::optional<int> frames = std::nullopt);
    void Quit(int exitCode = 0);
    bool quitRequested() const { return quitRequested_; }
    int exitCode() const { return exitCode_; }

    // Game time in seconds at the start of the current frame, and the length of the
    // previous frame.
    double time() const;
    double deltaTime() const;
    double fixedDeltaTime() const { return kFixedStep; }
    // Frames completed so far (the number of the running frame while one runs).
    std::int64_t frameCount() const;
    bool inFrame() const;

    // Frames per second the realtime loop paces to; -1 leaves it to the default of 60.
    int targetFrameRate = -1;
    // Set by a window whose showing of each frame waits for the display's refresh: realtime
    // frames then follow the display and the loop does not sleep between them, unless
    // targetFrameRate asks for a rate of its own.
    bool pacedByDisplay = false;
    // The device keeps its screen on while set.
    bool screenNeverSleeps = false;

    // Calls every component's pause hook.
    void Pause(bool paused);
    bool paused() const { return paused_; }

    // The main-thread continuation queue: handlers posted here (from any thread) run on
    // the main thread during the next frame. Polled once per frame, restarted whenever it
    // ran out of work.
    asio::io_context& io();

    // Functions called once per frame in the given phase, in the order they were added.
    // Removal is safe at any time, from inside a service too.
    int AddFrameService(std::function<void()> service, FramePhase phase = FramePhase::Services);
    void RemoveFrameService(int id);
    // Thread-safe: queues a named message for the active object called `objectName`,
    // looked up when the message is delivered at the start of the next frame.
    void SendNamedMessage(std::string objectName, std::string method,
                          std::optional<std::string> arg);

  private:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void ResetState();

    bool quitRequested_ = false;
    int exitCode_ = 0;
    bool paused_ = false;
};

}  // namespace engine
