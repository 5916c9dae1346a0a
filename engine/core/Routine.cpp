/*
 * Moves and destroys coroutine frame owners, and carries routine waits into the shared runtime. A
 * co_await asks await_ready first and reaches Suspend only if the wait is not already met.
 */
#include "engine/core/Routine.h"

#include "engine/core/detail/Runtime.h"

namespace engine {

Routine& Routine::operator=(Routine&& other) noexcept {
    // Without this check, a self-move would destroy the frame and keep the dead handle.
    if (this != &other) {
        if (handle_) {
            handle_.destroy();
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) {
        handle_.destroy();
    }
}

bool RoutineHandle::IsRunning() const {
    auto task = task_.lock();
    return task && task->running();
}

void RoutineHandle::Stop() {
    auto task = task_.lock();
    if (!task || !task->running()) {
        return;
    }
    detail::Runtime& rt = detail::RT();
    rt.EndTask(*task, true);
    // At a greater depth the sweep is left for later, as the routine may be stopping itself.
    if (rt.dispatchDepth == 0) {
        rt.Sweep();
    }
}

namespace detail {

void Suspend(RoutineTask* task, std::coroutine_handle<> at, Wait wait) {
    Runtime& rt = RT();
    task->current = at;
    // With rt.frame at 10, a wait begun inside the frame records 10, one begun outside records 9.
    task->waitFrame = rt.inFrame ? rt.frame : rt.frame - 1;
    task->deadline = rt.time + wait.seconds;
    task->wait = std::move(wait);
    rt.Enqueue(*task);
}

bool WaitAwaiter::await_ready() const {
    switch (wait.kind) {
        case WaitKind::Until:
            return !wait.condition || wait.condition();
        case WaitKind::Routine: {
            auto other = wait.other.lock();
            return !other || !other->running();
        }
        default:
            return false;
    }
}

}  // namespace detail
}  // namespace engine
