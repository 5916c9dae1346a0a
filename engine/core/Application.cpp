#include "engine/core/Application.h"

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/BackgroundWork.h"
#include "engine/core/detail/Runtime.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace engine {
namespace {

using detail::RoutineTask;
using detail::Runtime;
using detail::WaitKind;
using Clock = std::chrono::steady_clock;

using detail::kTimeEpsilon;
constexpr int kMaxFixedStepsPerFrame = 8;
constexpr double kMaxRealtimeDelta = 1.0 / 3.0;
constexpr int kDefaultFrameRate = 60;

// Wall clock of the last time advance; read only by realtime runs.
std::optional<Clock::time_point> g_lastAdvance;

}  // namespace

namespace detail {

bool Runtime::Runnable(const Component* c) const {
    return c != nullptr && c->started_ && c->enabled_ && !c->destroying_ &&
           c->sceneObject_->activeInHierarchy();
}

void Runtime::DeliverMessages() {
    std::vector<QueuedMessage> batch;
    {
        std::lock_guard lock(messageMutex);
        batch.swap(messages);
    }
    for (QueuedMessage& m : batch) {
        SceneObject* target =
            m.objectName.empty() ? m.target.Get() : SceneObject::Find(m.objectName);
        if (target == nullptr) {
            log::Warning("Named message '" + m.method + "' dropped: " +
                         (m.objectName.empty() ? std::string("its scene object is gone")
                                               : "no active scene object '" + m.objectName + "'"));
            continue;
        }
        std::vector<Ref<Component>> receivers;
        for (const auto& c : target->components_) {
            receivers.emplace_back(c.get());
        }
        bool delivered = false;
        for (const Ref<Component>& ref : receivers) {
            Component* c = ref.Get();
            if (c == nullptr) {
                continue;
            }
            auto it = c->handlers_.find(m.method);
            if (it == c->handlers_.end()) {
                continue;
            }
            Component::MessageHandler handler = it->second;  // it may unregister itself
            delivered = true;
            Guarded(c, m.method.c_str(), [&] { handler(m.arg); });
        }
        if (!delivered) {
            log::Warning("Named message '" + m.method + "' to '" + target->name() +
                         "' has no receiver");
        }
    }
}

void Runtime::RunServices(FramePhase phase) {
    for (std::size_t i = 0; i < services.size(); ++i) {
        if (services[i].removed || services[i].phase != phase) {
            continue;
        }
        std::shared_ptr<std::function<void()>> run = services[i].run;
        Guarded(nullptr, "a frame service", [&] { (*run)(); });
    }
}

void Runtime::PollContinuations() {
    asio::io_context& context = *io;
    if (context.stopped()) {
        context.restart();
    }
    DispatchScope scope;
    // A throwing handler leaves the rest queued; keep polling until the queue is drained.
    for (;;) {
        try {
            context.poll();
            return;
        } catch (const std::exception& e) {
            log::Error(std::string("Exception in a queued continuation: ") + e.what());
        } catch (...) {
            log::Error("Exception in a queued continuation");
        }
    }
}

void Runtime::RunStartHooks() {
    // By index: components added by a start hook are started in this same pass.
    for (std::size_t i = 0; i < pendingStart.size(); ++i) {
        Component* c = pendingStart[i].Get();
        if (c == nullptr || c->started_ || !c->enabled_ || c->destroying_ ||
            !c->sceneObject_->activeInHierarchy()) {
            continue;
        }
        c->started_ = true;
        if ((c->hooks_ & kStartHook) != 0) {
            Guarded(c, "OnStart", [c] { c->OnStart(); });
        }
    }
    std::erase_if(pendingStart, [](const Ref<Component>& ref) {
        const Component* c = ref.Get();
        return c == nullptr || c->started();
    });
}

template <class F>
void Runtime::RunHooks(HookList list, const char* what, F call) {
    // By index over the hook's creation-ordered list: destroyed components leave null
    // slots and components added meanwhile are not started yet, so both are skipped.
    std::vector<Component*>& components = hookLists[static_cast<unsigned>(list)];
    for (std::size_t i = 0; i < components.size(); ++i) {
        Component* c = components[i];
        if (Runnable(c)) {
            Guarded(c, what, [&] { call(c); });
        }
    }
}

void Runtime::RunFixedSteps() {
    int steps = 0;
    while (fixedTime <= time + kTimeEpsilon && steps < kMaxFixedStepsPerFrame) {
        RunHooks(HookList::FixedStep, "OnFixedStep", [](Component* c) { c->OnFixedStep(); });
        ResumeWaiting(ResumePoint::FixedStep);
        fixedTime += Application::kFixedStep;
        ++steps;
    }
    if (fixedTime <= time) {
        fixedTime = time + Application::kFixedStep;  // too far behind: drop the backlog
    }
}

bool Runtime::PolledReady(RoutineTask& task) {
    if (task.wait.kind == WaitKind::Routine) {
        auto other = task.wait.other.lock();
        return !other || !other->running();
    }
    if (!task.wait.condition) {
        return true;
    }
    DispatchScope scope;
    try {
        return task.wait.condition();
    } catch (const std::exception& e) {
        log::Error("Exception in the wait condition of a frame routine of " +
                   detail::Describe(task.owner) + ": " + e.what());
    } catch (...) {
        log::Error("Exception in the wait condition of a frame routine of " +
                   detail::Describe(task.owner));
    }
    EndTask(task, true);
    return false;
}

void Runtime::ResumeWaiting(ResumePoint point) {
    // Each kind of wait has its own queue, so a pass touches only the routines it may
    // resume: sleepers not yet due and routines waiting for other points cost nothing.
    // Those that are due resume in the order the routines were started.
    switch (point) {
        case ResumePoint::FixedStep:
            ResumeBatch(fixedStepWaits);
            return;
        case ResumePoint::EndOfFrame:
            ResumeBatch(endOfFrameWaits);
            return;
        case ResumePoint::Frame:
            break;
    }
    const std::uint64_t pass = ++resumePass;
    const std::uint64_t startedBefore = nextTaskSeq;
    auto byStart = [](const std::shared_ptr<RoutineTask>& a,
                      const std::shared_ptr<RoutineTask>& b) { return a->seq < b->seq; };
    // Waits for the next frame begun in this frame (in a hook) wait for the next one.
    std::vector<std::shared_ptr<RoutineTask>> due;
    std::vector<std::shared_ptr<RoutineTask>> kept;
    for (std::shared_ptr<RoutineTask>& task : nextFrameWaits) {
        if (task->running()) {
            (frame > task->waitFrame ? due : kept).push_back(std::move(task));
        }
    }
    nextFrameWaits.swap(kept);
    TakeDueSleepers(due);
    // Predicates and waits on other routines are checked at their turn, after the routines
    // started before them have run.
    const bool mixed = !due.empty() && !polledWaits.empty();
    for (std::shared_ptr<RoutineTask>& task : polledWaits) {
        if (task->running()) {
            due.push_back(std::move(task));
        }
    }
    polledWaits.clear();
    if (mixed || !std::is_sorted(due.begin(), due.end(), byStart)) {
        std::sort(due.begin(), due.end(), byStart);
    }
    kept.clear();  // polled waits that go on waiting
    for (const std::shared_ptr<RoutineTask>& task : due) {
        if (!task->running()) {
            continue;
        }
        task->visitedPass = pass;
        const bool polled =
            task->wait.kind == WaitKind::Until || task->wait.kind == WaitKind::Routine;
        if (!polled || PolledReady(*task)) {
            Resume(task);
        } else if (task->running()) {
            kept.push_back(task);
        }
    }
    // Routines started during this pass come after every other: their predicates are
    // checked in this pass too, once each.
    for (std::size_t i = 0; i < polledWaits.size(); ++i) {
        std::shared_ptr<RoutineTask> task = polledWaits[i];
        if (task == nullptr || task->seq < startedBefore || task->visitedPass == pass ||
            !task->running()) {
            continue;
        }
        task->visitedPass = pass;
        if (PolledReady(*task)) {
            polledWaits[i] = nullptr;
            Resume(task);
        }
    }
    for (std::shared_ptr<RoutineTask>& task : polledWaits) {
        if (task != nullptr && task->running()) {
            kept.push_back(std::move(task));
        }
    }
    polledWaits.swap(kept);
}

void Runtime::RunDeferredDestruction() {
    // By index: destruction hooks may queue more.
    for (std::size_t i = 0; i < pendingDestroy.size(); ++i) {
        if (Object* o = pendingDestroy[i].Get()) {
            DestroyImmediate(o);
        }
    }
    pendingDestroy.clear();
}

void Runtime::Compact() {
    for (unsigned l = 0; l < static_cast<unsigned>(HookList::Count); ++l) {
        if (hookListHoles[l]) {
            std::vector<Component*>& list = hookLists[l];
            std::erase(list, nullptr);
            for (std::size_t i = 0; i < list.size(); ++i) {
                list[i]->slots_[l] = i;
            }
            hookListHoles[l] = false;
        }
    }
    std::erase_if(services, [](const FrameService& s) { return s.removed; });
}

void Runtime::CallPauseHooks(bool paused) {
    std::vector<Component*>& components = hookLists[static_cast<unsigned>(HookList::Pause)];
    for (std::size_t i = 0; i < components.size(); ++i) {
        Component* c = components[i];
        if (c != nullptr && !c->destroying_) {
            Guarded(c, "OnPause", [c, paused] { c->OnPause(paused); });
        }
    }
}

}  // namespace detail

Application::Application() {
    // A frame allocates and frees in bursts (network events, web responses, script
    // buffers); freed memory is kept for the next frame instead of being handed back to
    // the system at the end of each burst and faulted in again.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Without TZ the C library reads the time-zone file's status again on every local-time
    // conversion (the archive reader makes one for every entry of every archive it opens).
    // Naming the file it would use anyway makes that a one-time read with the same zone.
    setenv("TZ", ":/etc/localtime", 0);
}
Application::~Application() = default;

Application& Application::Instance() {
    static Application* instance = new Application();  // lives as long as the world
    return *instance;
}

void Application::Reset() {
    Runtime& rt = detail::RT();
    if (rt.inFrame || rt.dispatchDepth > 0) {
        log::Error("Application::Reset cannot run inside a frame or a hook");
        return;
    }
    BackgroundWork::DropAll();
    rt.Clear();
    Instance().ResetState();
    Input::Reset();
    g_lastAdvance.reset();
}

void Application::ResetState() {
    quitRequested_ = false;
    exitCode_ = 0;
    paused_ = false;
    targetFrameRate = -1;
    pacedByDisplay = false;
    screenNeverSleeps = false;
}

void Application::RunFrame() {
    Runtime& rt = detail::RT();
    if (rt.inFrame || rt.dispatchDepth > 0) {
        log::Error("RunFrame cannot run inside a frame or a hook");
        return;
    }
    const bool realtime = Platform::Settings().realtime;
    if (realtime && !g_lastAdvance) {
        g_lastAdvance = Clock::now();
    }
    rt.inFrame = true;

    rt.DeliverMessages();
    rt.RunServices(FramePhase::Events);
    Input::BeginFrame();  // the frame's input state, whether or not an event system reads it
    rt.RunServices(FramePhase::Input);
    // The one point where results of background work come back; headless runs wait
    // here for what is due, so every run gives the same frames.
    BackgroundWork::DeliverDue(rt.frame, !realtime);
    rt.PollContinuations();
    rt.RunServices(FramePhase::Services);
    rt.RunStartHooks();
    rt.RunFixedSteps();
    rt.RunHooks(HookList::Frame, "OnFrame", [](Component* c) { c->OnFrame(); });
    rt.ResumeWaiting(Runtime::ResumePoint::Frame);
    rt.RunHooks(HookList::LateFrame, "OnLateFrame", [](Component* c) { c->OnLateFrame(); });
    rt.RunServices(FramePhase::Render);
    rt.ResumeWaiting(Runtime::ResumePoint::EndOfFrame);
    rt.RunDeferredDestruction();

    double delta = kFixedStep;
    if (realtime) {
        Clock::time_point now = Clock::now();
        delta = std::chrono::duration<double>(now - *g_lastAdvance).count();
        delta = std::clamp(delta, 0.0, kMaxRealtimeDelta);
        g_lastAdvance = now;
    }
    rt.time += delta;
    rt.deltaTime = delta;
    ++rt.frame;
    rt.Compact();
    rt.inFrame = false;
}

int Application::Run(std::optional<int> frames) {
    Clock::time_point next = Clock::now();
    for (int ran = 0; !quitRequested_ && (!frames || ran < *frames); ++ran) {
        RunFrame();
        if (Platform::Settings().realtime && !quitRequested_ && pacedByDisplay &&
            targetFrameRate <= 0) {
            next = Clock::now();  // the frame's showing waited for the display
        } else if (Platform::Settings().realtime && !quitRequested_) {
            int fps = targetFrameRate > 0 ? targetFrameRate : kDefaultFrameRate;
            next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / fps));
            Clock::time_point now = Clock::now();
            if (next < now) {
                next = now;  // running late: do not try to catch up
            } else {
                std::this_thread::sleep_until(next);
            }
        }
    }
    return exitCode_;
}

void Application::Quit(int exitCode) {
    quitRequested_ = true;
    exitCode_ = exitCode;
}

double Application::time() const {
    return detail::RT().time;
}
double Application::deltaTime() const {
    return detail::RT().deltaTime;
}
std::int64_t Application::frameCount() const {
    return detail::RT().frame;
}
bool Application::inFrame() const {
    return detail::RT().inFrame;
}

void Application::Pause(bool paused) {
    paused_ = paused;
    detail::RT().CallPauseHooks(paused);
}

asio::io_context& Application::io() {
    return *detail::RT().io;
}

int Application::AddFrameService(std::function<void()> service, FramePhase phase) {
    Runtime& rt = detail::RT();
    int id = rt.nextServiceId++;
    rt.services.push_back(detail::FrameService{
        id, phase, std::make_shared<std::function<void()>>(std::move(service)), false});
    return id;
}

void Application::RemoveFrameService(int id) {
    for (detail::FrameService& s : detail::RT().services) {
        if (s.id == id) {
            s.removed = true;
        }
    }
}

void Application::SendNamedMessage(std::string objectName, std::string method,
                                   std::optional<std::string> arg) {
    Runtime& rt = detail::RT();
    std::lock_guard lock(rt.messageMutex);
    rt.messages.push_back(
        detail::QueuedMessage{{}, std::move(objectName), std::move(method), std::move(arg)});
}

}  // namespace engine
