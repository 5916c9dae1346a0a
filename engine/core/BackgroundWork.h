#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Work done off the main thread (opening a bundle, say) whose result comes back to the
// main thread at one fixed point of the frame, right before the continuation queue.
//
// Headless runs are deterministic whatever the machine's load. Work started inside frame
// N is due in frame N + 1; work started between frames is due in the frame that runs
// next. At the results point of the frame it is due in, the loop waits for it if it has
// not finished, then delivers it. A burst of starts is spread: at most
// kDeliveriesPerFrame become due per frame, the rest in the frames after, in the order
// they were started, so a burst never makes one long frame. Realtime runs keep real
// asynchrony: each frame delivers what has finished by then (in start order, at most
// kDeliveriesPerFrame) and never waits.
namespace engine {

class BackgroundWork {
  public:
    static constexpr std::size_t kDeliveriesPerFrame = 64;

    // Main thread only. `work` runs on a worker thread; `deliver` runs afterwards on the
    // main thread at the results point. An exception escaping `work` is logged and
    // `deliver` still runs; `deliver` must not throw. `work` must never wait for the
    // main thread: a headless frame may be waiting for it.
    static void Start(std::function<void()> work, std::function<void()> deliver);

    // The frame loop's results point: delivers the work due by frame `frame`, waiting for
    // it when `wait` is set (headless), else only what has finished.
    static void DeliverDue(std::int64_t frame, bool wait);

    // Started and not yet delivered.
    static std::size_t PendingCount();

    // Waits for work in progress and drops every result not yet delivered (a reset of
    // the world: nothing started before it reaches the world after it).
    static void DropAll();
};

}  // namespace engine
