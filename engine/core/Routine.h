#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

// Frame routines: C++20 coroutines started on a component with `StartRoutine`. The first
// step runs at once inside the starting call; each `co_await` hands control back to the
// frame loop until its condition holds:
//
//   co_await NextFrame{};            // after the per-frame hooks of the next frame
//   co_await EndOfFrame{};           // after the late-frame hooks (and rendering) of this frame
//   co_await WaitSeconds{0.5};       // game time, checked where NextFrame resumes
//   co_await WaitFixedStep{};        // after the fixed-step hooks of the next fixed step
//   co_await WaitUntil{[&] { ... }}; // predicate checked once per frame
//   co_await Await(request);         // any object with `bool IsDone() const`
//   co_await handle;                 // another running routine, until it ends
//   co_await Helper();               // a nested routine: runs now, resumes us when it ends
//
// A routine ends (its frame is destroyed) when it returns, when it is stopped or when its
// component is destroyed. An exception escaping a routine is logged with the component's
// name and ends that routine only.
namespace engine {

class Component;
class Routine;
class RoutineHandle;

struct NextFrame {};
struct EndOfFrame {};
struct WaitFixedStep {};
struct WaitSeconds {
    double seconds = 0.0;
};
// Checked when awaited (no suspension when already true) and then once per frame.
struct WaitUntil {
    std::function<bool()> condition;
};

namespace detail {

struct RoutineTask;
enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, FixedStep, Until, Routine };

struct Wait {
    WaitKind kind = WaitKind::None;
    double seconds = 0.0;
    std::function<bool()> condition;
    std::weak_ptr<RoutineTask> other;
};

struct WaitAwaiter;
struct NestedAwaiter;
struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        std::coroutine_handle<> next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

class Routine {
  public:
    struct promise_type {
        detail::RoutineTask* task = nullptr;
        std::coroutine_handle<> continuation;  // the awaiting routine when nested
        std::exception_ptr exception;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        detail::FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() noexcept { exception = std::current_exception(); }

        detail::WaitAwaiter await_transform(NextFrame) const;
        detail::WaitAwaiter await_transform(EndOfFrame) const;
        detail::WaitAwaiter await_transform(WaitFixedStep) const;
        detail::WaitAwaiter await_transform(WaitSeconds wait) const;
        detail::WaitAwaiter await_transform(WaitUntil wait) const;
        detail::WaitAwaiter await_transform(const RoutineHandle& handle) const;
        detail::NestedAwaiter await_transform(Routine&& nested) const;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool valid() const { return static_cast<bool>(handle_); }
    // Hands the coroutine frame to the caller (the scheduler).
    Handle Release() { return std::exchange(handle_, nullptr); }
    Handle handle() const { return handle_; }

  private:
    Handle handle_;
};

// Stale-safe handle on a started routine: once the routine has ended or its component is
// gone, `IsRunning()` is false and `Stop()` does nothing.
class RoutineHandle {
  public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineTask> task) : task_(std::move(task)) {}

    bool IsRunning() const;
    void Stop();
    explicit operator bool() const { return IsRunning(); }

    friend bool operator==(const RoutineHandle& a, const RoutineHandle& b) {
        return !a.task_.owner_before(b.task_) && !b.task_.owner_before(a.task_);
    }

    const std::weak_ptr<detail::RoutineTask>& task() const { return task_; }

  private:
    std::weak_ptr<detail::RoutineTask> task_;
};

// Waits for any object with `bool IsDone() const`. The object must outlive the wait; pass
// a shared_ptr to have the wait keep it alive.
template <class T>
requires requires(const T& t) {
    { t.IsDone() } -> std::convertible_to<bool>;
}
WaitUntil Await(const T& object) {
    return WaitUntil{[&object] { return static_cast<bool>(object.IsDone()); }};
}
template <class T>
WaitUntil Await(std::shared_ptr<T> object) {
    return WaitUntil{[object = std::move(object)] { return static_cast<bool>(object->IsDone()); }};
}

namespace detail {

// One started routine. The wait queue it sits in (or the step running it) owns it; its
// coroutine frame is destroyed only when no routine code is running, so a routine may stop
// itself or destroy its own component.
struct RoutineTask : std::enable_shared_from_this<RoutineTask> {
    Routine::Handle root;
    std::coroutine_handle<> current;  // innermost suspended routine to resume
    Component* owner = nullptr;       // the component that started it (identity only)
    // The owner's running routines, linked through the tasks (unlinked when one ends).
    RoutineTask* ownerPrev = nullptr;
    RoutineTask* ownerNext = nullptr;
    std::shared_ptr<void> callable;  // keeps a lambda's captures alive for its coroutine
    Wait wait;
    std::int64_t waitFrame = 0;
    double deadline = 0.0;
    std::uint64_t seq = 0;          // start order: routines due at one point resume in it
    std::uint64_t visitedPass = 0;  // the last resume pass that checked or resumed it
    bool finished = false;
    bool stopped = false;

    RoutineTask() = default;
    RoutineTask(const RoutineTask&) = delete;
    RoutineTask& operator=(const RoutineTask&) = delete;
    ~RoutineTask() { DestroyFrame(); }

    bool running() const { return !finished && !stopped; }
    void DestroyFrame() {
        if (root) {
            std::exchange(root, nullptr).destroy();
        }
    }
};

// Records the wait and the point to resume; implemented by the frame loop.
void Suspend(RoutineTask* task, std::coroutine_handle<> at, Wait wait);

struct WaitAwaiter {
    Wait wait;
    bool await_ready() const;
    void await_suspend(Routine::Handle h) { Suspend(h.promise().task, h, std::move(wait)); }
    void await_resume() const noexcept {}
};

struct NestedAwaiter {
    Routine nested;
    bool await_ready() const noexcept { return !nested.valid(); }
    std::coroutine_handle<> await_suspend(Routine::Handle parent) {
        Routine::promise_type& p = nested.handle().promise();
        p.task = parent.promise().task;
        p.continuation = parent;
        return nested.handle();
    }
    void await_resume() {
        if (nested.valid() && nested.handle().promise().exception) {
            std::rethrow_exception(nested.handle().promise().exception);
        }
    }
};

}  // namespace detail

namespace detail {
inline WaitAwaiter MakeWait(WaitKind kind, double seconds = 0.0,
                            std::function<bool()> condition = {},
                            std::weak_ptr<RoutineTask> other = {}) {
    Wait wait;
    wait.kind = kind;
    wait.seconds = seconds;
    wait.condition = std::move(condition);
    wait.other = std::move(other);
    return WaitAwaiter{std::move(wait)};
}
}  // namespace detail

inline detail::WaitAwaiter Routine::promise_type::await_transform(NextFrame) const {
    return detail::MakeWait(detail::WaitKind::NextFrame);
}
inline detail::WaitAwaiter Routine::promise_type::await_transform(EndOfFrame) const {
    return detail::MakeWait(detail::WaitKind::EndOfFrame);
}
inline detail::WaitAwaiter Routine::promise_type::await_transform(WaitFixedStep) const {
    return detail::MakeWait(detail::WaitKind::FixedStep);
}
inline detail::WaitAwaiter Routine::promise_type::await_transform(WaitSeconds wait) const {
    return detail::MakeWait(detail::WaitKind::Seconds, wait.seconds);
}
inline detail::WaitAwaiter Routine::promise_type::await_transform(WaitUntil wait) const {
    return detail::MakeWait(detail::WaitKind::Until, 0.0, std::move(wait.condition));
}
inline detail::WaitAwaiter Routine::promise_type::await_transform(
    const RoutineHandle& handle) const {
    return detail::MakeWait(detail::WaitKind::Routine, 0.0, {}, handle.task());
}
inline detail::NestedAwaiter Routine::promise_type::await_transform(Routine&& nested) const {
    return {std::move(nested)};
}

}  // namespace engine
