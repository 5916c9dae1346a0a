#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace Corvane {

// Where network clients put their events: NetworkEventQueue::AddEvent in the host,
// any recorder in tests. The UDP client calls it from its receive thread.
using NetworkEventSink = std::function<void(int code, std::optional<std::vector<uint8_t>> data)>;

// One network event: a code of Protocal and the bytes that came with it, if any.
struct NetworkEvent {
    int code = 0;
    std::optional<std::vector<uint8_t>> data;
};

// Where a client may put the events of one read at once (NetworkEventQueue::AddEvents in
// the host): takes them all, in order, and leaves the list empty.
using NetworkEventBatchSink = std::function<void(std::vector<NetworkEvent>& events)>;

// The process-wide network event queue, first in first out. Producers on any thread
// (the TCP client's continuations, scripts, the UDP client's receive thread) enqueue;
// the main thread drains it once per frame. The lock is held only for one enqueue or
// one dequeue, never while a handler runs, so a handler may enqueue again.
class NetworkEventQueue {
  public:
    static void AddEvent(int code, std::optional<std::vector<uint8_t>> data);
    // Enqueues all of `events` in order under one lock and empties the list.
    static void AddEvents(std::vector<NetworkEvent>& events);

    // Moves the oldest event into `out`; false when the queue is empty.
    static bool TryDequeue(NetworkEvent& out);

    // Hands every queued event to `handler` in order, including those enqueued while it
    // runs, until the queue is empty. Returns how many were handled. When the handler
    // throws, the events it has not been given stay queued, in order, and the exception
    // goes on to the caller.
    static size_t DispatchAll(const std::function<void(NetworkEvent&&)>& handler);

    static size_t Count();

    // The queue itself and the lock that guards it, for code that takes the lock itself.
    static std::mutex& m_lockObject() { return Shared().m_lockObject; }
    static std::deque<NetworkEvent>& mEvents() { return Shared().mEvents; }

  private:
    struct State {
        std::mutex m_lockObject;
        std::deque<NetworkEvent> mEvents;
    };
    // Created on first use, so producers may start before any other static is ready.
    static State& Shared();
};

}  // namespace Corvane
