#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio/io_context.hpp>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/NameHash.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

// Internal state of the engine's object world and frame loop. Not part of the public API.
namespace engine::detail {

// Game-time comparisons allow for the rounding of summed frame times.
constexpr double kTimeEpsilon = 1e-9;

struct QueuedMessage {
    Ref<SceneObject> target;  // set for messages sent to an object
    std::string objectName;   // otherwise looked up by name at delivery
    std::string method;
    std::optional<std::string> arg;
};

struct FrameService {
    int id = 0;
    FramePhase phase = FramePhase::Services;
    std::shared_ptr<std::function<void()>> run;
    bool removed = false;
};

struct Runtime {
    // Scenes.
    std::vector<std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene> persistent;
    Scene* active = nullptr;

    // Per hook, the live components with that hook in creation order; a removed
    // component leaves a null slot that is compacted between frames, so phases can
    // iterate by index while hooks add or destroy components.
    std::vector<Component*> hookLists[static_cast<unsigned>(HookList::Count)];
    bool hookListHoles[static_cast<unsigned>(HookList::Count)] = {};
    std::vector<Ref<Component>> pendingStart;
    int creationBatchDepth = 0;
    std::vector<Ref<Component>> pendingCreate;

    // Live scene objects by name: what Find looks names up in instead of walking every
    // scene. A name's list is in no particular order (Find ranks what it finds by the
    // search order), so an object leaves it in constant time.
    std::unordered_map<std::string, std::vector<SceneObject*>, NameHash, std::equal_to<>>
        objectsByName;
    void IndexName(SceneObject* o);
    void UnindexName(SceneObject* o);

    // Waiting routines, one queue per kind of wait, each in the order the waits began.
    // A queue entry owns its task; a routine stopped while it waits stays in its queue as
    // a stale entry until the queue reaches it (sleepers: until the heap is rebuilt).
    struct Sleeper {
        double deadline = 0.0;
        std::uint64_t order = 0;  // equal deadlines resume in the order they began
        std::shared_ptr<RoutineTask> task;
    };
    std::vector<std::shared_ptr<RoutineTask>> nextFrameWaits;
    std::vector<std::shared_ptr<RoutineTask>> endOfFrameWaits;
    std::vector<std::shared_ptr<RoutineTask>> fixedStepWaits;
    std::vector<std::shared_ptr<RoutineTask>> polledWaits;  // predicates and other routines
    std::vector<Sleeper> sleepers;                          // a min-heap on (deadline, order)
    std::uint64_t sleeperOrder = 0;
    std::size_t staleSleepers = 0;
    std::uint64_t nextTaskSeq = 1;
    std::uint64_t resumePass = 0;
    // Ended routines whose coroutine frames the next sweep destroys.
    std::vector<std::shared_ptr<RoutineTask>> endedTasks;

    // Destruction: `Destroy` queues, the end of the frame destroys; destroyed objects wait
    // in the graveyard until no hook or routine is running, then their memory is freed.
    std::vector<Ref<Object>> pendingDestroy;
    std::vector<std::unique_ptr<Object>> graveyard;
    std::vector<std::unique_ptr<Scene>> deadScenes;
    int dispatchDepth = 0;
    bool sweeping = false;
    bool sweepPending = false;  // something waits to be freed

    // Frame state.
    bool inFrame = false;
    std::int64_t frame = 0;
    double time = 0.0;
    double deltaTime = Application::kFixedStep;
    double fixedTime = 0.0;

    // Messages may be queued from any thread.
    std::mutex messageMutex;
    std::vector<QueuedMessage> messages;

    // Services run through a shared pointer so that one may add or remove services while
    // it runs.
    std::vector<FrameService> services;
    int nextServiceId = 1;

    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();

    // Frees the graveyard and the frames of ended routines when nothing is running.
    void Sweep();

    // Component bookkeeping.
    void Register(Component* c);
    void Unregister(Component* c);
    void RunCreate(Component* c);
    void StopRoutinesOf(Component* c);
    // Links a started routine into its owner's list.
    void AddTask(RoutineTask& task);
    // Ends a running routine (finished, or stopped): O(1); its frame goes at the next sweep.
    void EndTask(RoutineTask& task, bool stopped);
    // Puts a suspended routine into the queue of its wait.
    void Enqueue(RoutineTask& task);
    // Runs a routine's next step.
    void Resume(const std::shared_ptr<RoutineTask>& task);

    // Destruction of scene objects and components (immediate).
    void DestroyObject(SceneObject* o, bool detach = true);
    void DestroyComponent(Component* c);
    std::unique_ptr<SceneObject> Detach(SceneObject* o);
    // Destroys every top-level object of `roots` in order, then lets go of them all in one
    // pass (instead of taking each out of the front of the list), until none is left;
    // objects that hooks create meanwhile go the same way.
    void DestroyRoots(std::vector<std::unique_ptr<SceneObject>>& roots);

    // Tears everything down.
    void Clear();

    // The frame loop's phases (Application.cpp).
    enum class ResumePoint { Frame, FixedStep, EndOfFrame };
    bool Runnable(const Component* c) const;
    void DeliverMessages();
    void RunServices(FramePhase phase);
    void PollContinuations();
    void RunStartHooks();
    template <class F>
    void RunHooks(HookList list, const char* what, F call);
    void RunFixedSteps();
    bool PolledReady(RoutineTask& task);
    void ResumeWaiting(ResumePoint point);
    void ResumeBatch(std::vector<std::shared_ptr<RoutineTask>>& queue);
    // Resumes the given routines in the order they were started.
    void ResumeInStartOrder(std::vector<std::shared_ptr<RoutineTask>>& due);
    // Moves the sleepers that are due (and began their wait before this frame) to `due`.
    void TakeDueSleepers(std::vector<std::shared_ptr<RoutineTask>>& due);
    void RunDeferredDestruction();
    void Compact();
    void CallPauseHooks(bool paused);
};

Runtime& RT();

// Marks a call into code outside the engine (hooks, routines, handlers, services). When
// the outermost one ends, destroyed objects are freed.
class DispatchScope {
  public:
    DispatchScope() { ++RT().dispatchDepth; }
    ~DispatchScope() {
        Runtime& rt = RT();
        if (--rt.dispatchDepth == 0) {
            rt.Sweep();
        }
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

// "TypeName on 'object'": how log lines name a component.
std::string Describe(const Component* c);

void LogException(const Component* c, const char* what, const char* message);

// Runs `fn` as outside code: an exception is logged as an error naming `what` and `c`.
template <class F>
void Guarded(const Component* c, const char* what, F&& fn) {
    DispatchScope scope;
    try {
        fn();
    } catch (const std::exception& e) {
        LogException(c, what, e.what());
    } catch (...) {
        LogException(c, what, "unknown exception");
    }
}

}  // namespace engine::detail
