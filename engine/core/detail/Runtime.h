#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

// Internal state of the engine's object world and frame loop. Not part of the public API.
namespace engine::detail {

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

    // Every live component in creation order; a removed component leaves a null slot that
    // is compacted between frames, so phases can iterate by index while hooks add or
    // destroy components.
    std::vector<Component*> components;
    bool componentsHaveHoles = false;
    std::vector<Ref<Component>> pendingStart;
    int creationBatchDepth = 0;
    std::vector<Ref<Component>> pendingCreate;

    // Routines in start order; finished ones are dropped between frames.
    std::vector<std::shared_ptr<RoutineTask>> tasks;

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
    std::uint64_t phaseStamp = 0;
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
    // Runs a routine's next step.
    void Resume(const std::shared_ptr<RoutineTask>& task);

    // Destruction of scene objects and components (immediate).
    void DestroyObject(SceneObject* o);
    void DestroyComponent(Component* c);
    std::unique_ptr<SceneObject> Detach(SceneObject* o);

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
    void RunHooks(const char* what, F call);
    void RunFixedSteps();
    bool Ready(RoutineTask& task, ResumePoint point, std::uint64_t stamp);
    void ResumeWaiting(ResumePoint point);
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
