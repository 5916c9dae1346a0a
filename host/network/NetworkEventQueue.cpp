/*
 * Events pass between threads through one shared deque, locked just long enough to move them in or
 * out. DispatchAll swaps the whole deque into a local batch and runs the handler on that unlocked.
 * It returns once a locked check finds the deque empty.
 */
#include "host/network/NetworkEventQueue.h"

namespace Corvane {

NetworkEventQueue::State& NetworkEventQueue::Shared() {
    static State state;
    return state;
}

void NetworkEventQueue::AddEvent(int code, std::optional<std::vector<uint8_t>> data) {
    State& s = Shared();
    std::lock_guard lock(s.m_lockObject);
    s.mEvents.push_back(NetworkEvent{code, std::move(data)});
}

void NetworkEventQueue::AddEvents(std::vector<NetworkEvent>& events) {
    State& s = Shared();
    {
        std::lock_guard lock(s.m_lockObject);
        for (NetworkEvent& event : events) {
            s.mEvents.push_back(std::move(event));
        }
    }
    events.clear();
}

bool NetworkEventQueue::TryDequeue(NetworkEvent& out) {
    State& s = Shared();
    std::lock_guard lock(s.m_lockObject);
    if (s.mEvents.empty()) {
        return false;
    }
    out = std::move(s.mEvents.front());
    s.mEvents.pop_front();
    return true;
}

size_t NetworkEventQueue::DispatchAll(const std::function<void(NetworkEvent&&)>& handler) {
    State& s = Shared();
    size_t handled = 0;
    std::deque<NetworkEvent> batch;
    while (true) {
        {
            // Take everything queued so far in one go; producers go on filling the
            // (now empty) queue meanwhile, and the loop comes back for those.
            std::lock_guard lock(s.m_lockObject);
            if (s.mEvents.empty()) {
                return handled;
            }
            // The inner loop has drained the batch by now, so the swap leaves the shared queue
            // empty.
            batch.swap(s.mEvents);
        }
        while (!batch.empty()) {
            NetworkEvent event = std::move(batch.front());
            batch.pop_front();
            try {
                handler(std::move(event));
            } catch (...) {
                // Whatever the handler did not get to goes back in front, in order.
                std::lock_guard lock(s.m_lockObject);
                // Working from the back keeps the order: if event 2 of 4 throws, 4 and then 3 are
                // pushed, so 3 leads, ahead of newer arrivals. Event 2 itself is not requeued.
                while (!batch.empty()) {
                    s.mEvents.push_front(std::move(batch.back()));
                    batch.pop_back();
                }
                throw;
            }
            ++handled;
        }
    }
}

size_t NetworkEventQueue::Count() {
    State& s = Shared();
    std::lock_guard lock(s.m_lockObject);
    // Events in a batch that DispatchAll is still handing out are not counted.
    return s.mEvents.size();
}

}  // namespace Corvane
