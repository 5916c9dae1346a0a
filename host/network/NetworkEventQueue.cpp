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
    size_t handled = 0;
    NetworkEvent event;
    while (TryDequeue(event)) {
        handler(std::move(event));
        ++handled;
    }
    return handled;
}

size_t NetworkEventQueue::Count() {
    State& s = Shared();
    std::lock_guard lock(s.m_lockObject);
    return s.mEvents.size();
}

}  // namespace Corvane
