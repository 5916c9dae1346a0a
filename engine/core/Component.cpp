/*
 * Gives a component its message handlers, routines and teardown, and leaves scheduling to the
 * shared runtime. Both forms of StartRoutine end in StartRoutineKeeping, which builds a task,
 * lists it with the runtime and runs its first step. DestroyNow hands the component to the
 * runtime, while the destructor covers one still alive when it is freed.
 */
#include "engine/core/Component.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/detail/Runtime.h"
#include "engine/log/Log.h"

namespace engine {

Component::Component() = default;

Component::~Component() {
    // Normally already done by the destruction; kept for components freed another way.
    if (IsAlive()) {
        // The derived part is already gone here, so a virtual hook would reach only Component's
        // empty version.
        detail::Runtime& rt = detail::RT();
        rt.StopRoutinesOf(this);
        rt.Unregister(this);
    }
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && IsAlive() && sceneObject_ != nullptr && sceneObject_->activeInHierarchy();
}

const std::string& Component::name() const {
    return sceneObject_ != nullptr ? sceneObject_->name() : Object::name();
}

void Component::setName(std::string name) {
    if (sceneObject_ != nullptr) {
        sceneObject_->setName(std::move(name));
    } else {
        Object::setName(std::move(name));
    }
}

void Component::RegisterMessageHandler(std::string method, MessageHandler handler) {
    handlers_[std::move(method)] = std::move(handler);
}

void Component::UnregisterMessageHandler(const std::string& method) {
    handlers_.erase(method);
}

bool Component::HasMessageHandler(const std::string& method) const {
    return handlers_.count(method) != 0;
}

bool Component::CallMessageHandler(const std::string& method,
                                   const std::optional<std::string>& arg) {
    auto it = handlers_.find(method);
    if (it == handlers_.end()) {
        return false;
    }
    const MessageHandler handler = it->second;  // the handler may replace itself
    detail::Guarded(this, method.c_str(), [&] { handler(arg); });
    return true;
}

RoutineHandle Component::StartRoutine(Routine routine) {
    return StartRoutineKeeping(std::move(routine), nullptr);
}

RoutineHandle Component::StartRoutineKeeping(Routine routine, std::shared_ptr<void> callable) {
    if (!routine.valid()) {
        return {};
    }
    // The enabled flag is not asked: a disabled component on an active object can still start
    // routines.
    if (!IsAlive() || destroying_ || sceneObject_ == nullptr ||
        !sceneObject_->activeInHierarchy()) {
        log::Warning("Cannot start a frame routine on " + detail::Describe(this) +
                     ": the component is inactive or being destroyed");
        return {};
    }
    detail::Runtime& rt = detail::RT();
    auto task = std::make_shared<detail::RoutineTask>();
    // Stored before the first step runs, because a lambda coroutine reads its captures through the
    // lambda object, not from its own frame.
    task->callable = std::move(callable);
    task->root = routine.Release();
    task->root.promise().task = task.get();
    task->current = task->root;
    task->owner = this;
    rt.AddTask(*task);
    // The first step may finish the routine or destroy this component, so no member is touched
    // after this call.
    rt.Resume(task);
    return RoutineHandle(task);
}

void Component::StopRoutine(const RoutineHandle& handle) {
    auto task = handle.task().lock();
    if (task && task->owner == this) {
        RoutineHandle(handle).Stop();
    }
}

void Component::StopAllRoutines() {
    detail::Runtime& rt = detail::RT();
    rt.StopRoutinesOf(this);
    // While a hook or routine is running, the sweep is left for later, as the stopped routine may
    // be the caller itself.
    if (rt.dispatchDepth == 0) {
        rt.Sweep();
    }
}

std::size_t Component::runningRoutineCount() const {
    return routineCount_;
}

void Component::DestroyNow() {
    // The placement is refused only while its object lives on; once the object's own destruction
    // has begun, the same call goes through.
    if (sceneObject_ != nullptr && sceneObject_->transform() == this &&
        !sceneObject_->isBeingDestroyed()) {
        log::Warning("Cannot destroy the placement of '" + sceneObject_->name() +
                     "': it goes only with its object");
        return;
    }
    detail::RT().DestroyComponent(this);
}

}  // namespace engine
