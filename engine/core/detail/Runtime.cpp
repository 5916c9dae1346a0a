/*
 * Manages the lifetime of scenes, objects and components, the name index, and the routines that
 * run across frames. Destruction happens in two steps: things are marked dead and moved to the
 * graveyard or a similar list, and Sweep frees them once no dispatch is running. A routine is
 * linked to its owner by AddTask, filed under its kind of wait by Enqueue, run one step at a time
 * by Resume and unlinked by EndTask. A task that ends stays in its wait queue, so code that takes
 * tasks from a queue has to check running() first.
 */
#include "engine/core/detail/Runtime.h"

#include <algorithm>

#include "engine/log/Log.h"

namespace engine::detail {

Runtime& RT() {
    // Never destroyed: objects still alive at exit must not run their hooks during static
    // destruction. Application::Reset tears the world down in an orderly way.
    static Runtime* runtime = new Runtime();
    return *runtime;
}

// Gives text such as "Transform on 'Lamp'" for log lines. A component without an object gets empty
// quotes.
std::string Describe(const Component* c) {
    if (c == nullptr) {
        return "the frame loop";
    }
    std::string out = c->TypeName();
    out += " on '";
    if (c->sceneObject() != nullptr) {
        out += c->sceneObject()->name();
    }
    out += "'";
    return out;
}

void LogException(const Component* c, const char* what, const char* message) {
    log::Error(std::string("Exception in ") + what + " of " + Describe(c) + ": " + message);
}

// Does nothing during a dispatch, when code further up the stack may still use the memory, or when
// called again by a destructor it is running itself. It repeats until a whole round finds nothing
// to free, because freeing one thing can end or release others.
void Runtime::Sweep() {
    if (dispatchDepth > 0 || sweeping || !sweepPending) {
        return;
    }
    sweeping = true;
    for (bool freed = true; freed;) {
        freed = false;
        sweepPending = false;
        // Frames first: a routine's locals may still refer to its component. Destroying a
        // frame may end more routines, which the next round picks up.
        if (!endedTasks.empty()) {
            std::vector<std::shared_ptr<RoutineTask>> ended;
            // Swapped out first, since destroying a frame may append to endedTasks while this loop
            // walks the list.
            ended.swap(endedTasks);
            for (const std::shared_ptr<RoutineTask>& task : ended) {
                task->DestroyFrame();
                // Released after the frame: a coroutine made from a lambda reads its captures
                // through the lambda object, so that object has to outlive the frame.
                task->callable.reset();
            }
            freed = true;
        }
        if (!graveyard.empty()) {
            // Moved to a local list because the destructors may add to the graveyard themselves.
            std::vector<std::unique_ptr<Object>> dead = std::move(graveyard);
            graveyard.clear();
            dead.clear();
            freed = true;
        }
        if (!deadScenes.empty()) {
            std::vector<std::unique_ptr<Scene>> dead = std::move(deadScenes);
            deadScenes.clear();
            dead.clear();
            freed = true;
        }
    }
    sweeping = false;
}

namespace {

// Entry l is the hook bit for hookLists[l], so the order here must follow HookList.
constexpr unsigned kListHook[] = {kFrameHook, kLateFrameHook, kFixedStepHook, kPauseHook};

}  // namespace

void Runtime::Register(Component* c) {
    for (unsigned l = 0; l < static_cast<unsigned>(HookList::Count); ++l) {
        if ((c->hooks_ & kListHook[l]) != 0) {
            c->slots_[l] = hookLists[l].size();
            hookLists[l].push_back(c);
        }
    }
}

// Leaves a null in place of the component, so the slots of the others stay right: removing B from
// [A, B, C] gives [A, null, C] and C keeps slot 2. A second call finds that the slot no longer
// holds the component and changes nothing.
void Runtime::Unregister(Component* c) {
    for (unsigned l = 0; l < static_cast<unsigned>(HookList::Count); ++l) {
        std::vector<Component*>& list = hookLists[l];
        if ((c->hooks_ & kListHook[l]) != 0 && c->slots_[l] < list.size() &&
            list[c->slots_[l]] == c) {
            list[c->slots_[l]] = nullptr;
            hookListHoles[l] = true;
        }
    }
}

// The object must not be listed already: nameSlot_ remembers one place only.
void Runtime::IndexName(SceneObject* o) {
    std::vector<SceneObject*>& list = objectsByName[o->name()];
    o->nameSlot_ = list.size();
    list.push_back(o);
    o->indexed_ = true;
}

// Fills the gap with the last entry instead of shifting the rest: taking A out of [A, B, C] leaves
// [C, B], with C now at slot 0. The list therefore keeps no order. The lookup uses the current
// name, so a rename has to call this before the name changes.
void Runtime::UnindexName(SceneObject* o) {
    if (!o->indexed_) {
        return;
    }
    o->indexed_ = false;
    auto it = objectsByName.find(std::string_view(o->name()));
    if (it == objectsByName.end()) {
        return;
    }
    std::vector<SceneObject*>& list = it->second;
    if (o->nameSlot_ < list.size() && list[o->nameSlot_] == o) {
        list[o->nameSlot_] = list.back();
        list[o->nameSlot_]->nameSlot_ = o->nameSlot_;
        list.pop_back();
    }
    if (list.empty()) {
        objectsByName.erase(it);
    }
}

// With a creation batch open the hook is only queued, so a caller cannot count on OnCreate having
// run when this returns.
void Runtime::RunCreate(Component* c) {
    if (creationBatchDepth > 0) {
        pendingCreate.emplace_back(c);
        return;
    }
    Guarded(c, "OnCreate", [c] { c->OnCreate(); });
}

// Each EndTask takes the head off the owner's list. The loop ends because tasks on that list are
// still running; EndTask would ignore one that was not.
void Runtime::StopRoutinesOf(Component* c) {
    while (c->routines_ != nullptr) {
        EndTask(*c->routines_, true);
    }
}

// Links the task in at the head, so an owner's list runs from newest to oldest, while seq records
// the order of starting. The task must have an owner.
void Runtime::AddTask(RoutineTask& task) {
    Component* c = task.owner;
    task.seq = nextTaskSeq++;
    task.ownerPrev = nullptr;
    task.ownerNext = c->routines_;
    if (c->routines_ != nullptr) {
        c->routines_->ownerPrev = &task;
    }
    c->routines_ = &task;
    ++c->routineCount_;
}

// Ends a task once; later calls return early. The coroutine frame is left for Sweep, because the
// task may be ending from inside its own step. The task must be held by a shared_ptr.
void Runtime::EndTask(RoutineTask& task, bool stopped) {
    if (!task.running()) {
        return;
    }
    (stopped ? task.stopped : task.finished) = true;
    if (Component* c = task.owner) {
        if (task.ownerPrev != nullptr) {
            task.ownerPrev->ownerNext = task.ownerNext;
        } else {
            c->routines_ = task.ownerNext;
        }
        if (task.ownerNext != nullptr) {
            task.ownerNext->ownerPrev = task.ownerPrev;
        }
        task.ownerPrev = task.ownerNext = nullptr;
        --c->routineCount_;
    }
    // The sleeper's heap entry stays behind; this count tells Enqueue when clearing such entries
    // out is worthwhile.
    if (task.wait.kind == WaitKind::Seconds) {
        ++staleSleepers;
    }
    endedTasks.push_back(task.shared_from_this());
    sweepPending = true;
}

namespace {

// The standard heap functions keep the greatest element in front, so the comparison is reversed to
// bring the earliest deadline there: 1.5 comes before 2.0. Equal deadlines go by the order of
// queueing.
bool SleeperAfter(const Runtime::Sleeper& a, const Runtime::Sleeper& b) {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.order > b.order;
}

}  // namespace

void Runtime::Enqueue(RoutineTask& task) {
    if (!task.running()) {
        return;  // stopped inside its own step: never resumed again
    }
    std::shared_ptr<RoutineTask> owned = task.shared_from_this();
    switch (task.wait.kind) {
        case WaitKind::NextFrame:
            nextFrameWaits.push_back(std::move(owned));
            break;
        case WaitKind::EndOfFrame:
            endOfFrameWaits.push_back(std::move(owned));
            break;
        case WaitKind::FixedStep:
            fixedStepWaits.push_back(std::move(owned));
            break;
        case WaitKind::Seconds:
            // Stopped sleepers linger in the heap; rebuild it once they are the majority.
            if (staleSleepers > 64 && staleSleepers * 2 > sleepers.size()) {
                // With 100 sleepers, 65 stale ones pass both tests and 35 entries remain; 50 stale
                // out of 60 are left alone, as the count must exceed 64. Erasing breaks the heap
                // order, so it is rebuilt.
                std::erase_if(sleepers, [](const Sleeper& s) { return !s.task->running(); });
                std::make_heap(sleepers.begin(), sleepers.end(), SleeperAfter);
                staleSleepers = 0;
            }
            sleepers.push_back(Sleeper{task.deadline, sleeperOrder++, std::move(owned)});
            std::push_heap(sleepers.begin(), sleepers.end(), SleeperAfter);
            break;
        case WaitKind::Until:
        case WaitKind::Routine:
            polledWaits.push_back(std::move(owned));
            break;
        case WaitKind::None:
            break;
    }
}

void Runtime::ResumeBatch(std::vector<std::shared_ptr<RoutineTask>>& queue) {
    // Waits begun while the batch runs belong to the next pass.
    std::vector<std::shared_ptr<RoutineTask>> batch;
    batch.swap(queue);
    ResumeInStartOrder(batch);
}

void Runtime::ResumeInStartOrder(std::vector<std::shared_ptr<RoutineTask>>& due) {
    auto byStart = [](const std::shared_ptr<RoutineTask>& a,
                      const std::shared_ptr<RoutineTask>& b) { return a->seq < b->seq; };
    // seq is different for each task, so an unstable sort is enough. Tasks 7, 3 and 5 resume as 3,
    // 5, 7.
    if (!std::is_sorted(due.begin(), due.end(), byStart)) {
        std::sort(due.begin(), due.end(), byStart);
    }
    for (const std::shared_ptr<RoutineTask>& task : due) {
        Resume(task);
    }
}

// Moves sleepers whose time has come into due, in deadline order, dropping stopped ones on the
// way. A sleeper that began its wait in frame 12 is handed over in frame 13 at the earliest, even
// if its deadline has already passed.
void Runtime::TakeDueSleepers(std::vector<std::shared_ptr<RoutineTask>>& due) {
    std::vector<Sleeper> early;  // due, but began their wait in this very frame
    while (!sleepers.empty() && sleepers.front().deadline <= time + kTimeEpsilon) {
        std::pop_heap(sleepers.begin(), sleepers.end(), SleeperAfter);
        Sleeper s = std::move(sleepers.back());
        sleepers.pop_back();
        if (!s.task->running()) {
            if (staleSleepers > 0) {
                --staleSleepers;
            }
            continue;
        }
        if (frame > s.task->waitFrame) {
            due.push_back(std::move(s.task));
        } else {
            early.push_back(std::move(s));
        }
    }
    // Put back only after the loop; inside it they would come straight to the front again and the
    // loop would not end.
    for (Sleeper& s : early) {
        sleepers.push_back(std::move(s));
        std::push_heap(sleepers.begin(), sleepers.end(), SleeperAfter);
    }
}

// Runs one step of a routine, up to its next wait or its end. Tasks stopped while they were queued
// are skipped here.
void Runtime::Resume(const std::shared_ptr<RoutineTask>& task) {
    if (!task->running() || !task->root) {
        return;
    }
    {
        DispatchScope scope;
        // Cleared before the step, so that a wait found afterwards was set by this step.
        task->wait = Wait{};
        std::coroutine_handle<> at = task->current;
        at.resume();
        if (task->root && task->root.done()) {
            // EndTask leaves the frame in place and the scope holds off Sweep, so the promise can
            // still be read for its exception below.
            EndTask(*task, false);
            if (std::exception_ptr error = task->root.promise().exception) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    log::Error("Exception in frame routine of " + Describe(task->owner) + ": " +
                               e.what());
                } catch (...) {
                    log::Error("Exception in frame routine of " + Describe(task->owner) +
                               ": unknown exception");
                }
            }
        }
    }
}

namespace {

// Lists a parent before its children: A with children B and D, where B has child C, gives A, B, C,
// D.
void Collect(SceneObject* o, std::vector<SceneObject*>& out) {
    out.push_back(o);
    for (SceneObject* child : o->children()) {
        Collect(child, out);
    }
}

}  // namespace

// Hands ownership to the caller, so dropping the result destroys the object. Returns null when the
// object has no owner or is not in its owner's list; the parent and scene links are cleared in
// either case. The remaining siblings keep their order.
std::unique_ptr<SceneObject> Runtime::Detach(SceneObject* o) {
    std::vector<std::unique_ptr<SceneObject>>* owner = nullptr;
    if (o->parent_ != nullptr) {
        owner = &o->parent_->children_;
    } else if (o->scene_ != nullptr) {
        owner = &o->scene_->roots_;
    }
    o->parent_ = nullptr;
    o->scene_ = nullptr;
    if (owner == nullptr) {
        return nullptr;
    }
    // The last one first: taking children away from the end (as clearing a list of them
    // does) then costs nothing per child.
    if (!owner->empty() && owner->back().get() == o) {
        std::unique_ptr<SceneObject> owned = std::move(owner->back());
        owner->pop_back();
        return owned;
    }
    auto it = std::find_if(owner->begin(), owner->end(),
                           [o](const std::unique_ptr<SceneObject>& p) { return p.get() == o; });
    if (it == owner->end()) {
        return nullptr;
    }
    std::unique_ptr<SceneObject> owned = std::move(*it);
    owner->erase(it);
    return owned;
}

void Runtime::DestroyComponent(Component* c) {
    if (!c->IsAlive() || c->destroying_) {
        return;
    }
    DispatchScope scope;  // keep memory until the whole operation is done
    // Set before the hook runs, so that a hook destroying its own component again returns at the
    // top.
    c->destroying_ = true;
    Guarded(c, "OnDestroyed", [c] { c->OnDestroyed(); });
    StopRoutinesOf(c);
    Unregister(c);
    c->MarkDestroyed();
    if (SceneObject* o = c->sceneObject_) {
        auto& list = o->components_;
        // Looked up after the hook, which may have changed the component list.
        auto it = std::find_if(list.begin(), list.end(),
                               [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        if (it != list.end()) {
            graveyard.push_back(std::move(*it));
            sweepPending = true;
            list.erase(it);
        }
    }
}

// Works in stages: flag the subtree, run the OnDestroyed hooks while its objects are not yet
// marked dead, then stop routines and mark it all dead. Without detach the object stays in its
// owner's list, and the caller must remove it.
void Runtime::DestroyObject(SceneObject* o, bool detach) {
    if (!o->IsAlive() || o->destroying_) {
        return;
    }
    DispatchScope scope;  // hooks may destroy more; nothing is freed before we are done
    std::vector<SceneObject*> subtree;
    Collect(o, subtree);
    // Objects that an outer call is already destroying get their hooks from that call. If B's hook
    // destroys its parent A, the subtree is A and B but only A is fresh.
    std::vector<SceneObject*> fresh;
    for (SceneObject* s : subtree) {
        if (!s->destroying_) {
            s->destroying_ = true;
            fresh.push_back(s);
        }
    }
    for (SceneObject* s : fresh) {
        // A separate list of references, because a hook may add components to this object or
        // destroy some of them.
        std::vector<Ref<Component>> list;
        for (const auto& c : s->components_) {
            list.emplace_back(c.get());
        }
        for (const Ref<Component>& ref : list) {
            Component* c = ref.Get();
            if (c != nullptr && !c->destroying_) {
                c->destroying_ = true;
                Guarded(c, "OnDestroyed", [c] { c->OnDestroyed(); });
            }
        }
    }
    // Goes over the whole subtree, not just the fresh objects, since all of it leaves the graph
    // together with its top object.
    for (SceneObject* s : subtree) {
        for (const auto& c : s->components_) {
            if (c->IsAlive()) {
                c->destroying_ = true;
                StopRoutinesOf(c.get());
                Unregister(c.get());
                c->MarkDestroyed();
            }
        }
        UnindexName(s);
        s->MarkDestroyed();
    }
    if (!detach) {
        return;
    }
    if (std::unique_ptr<SceneObject> owned = Detach(o)) {
        graveyard.push_back(std::move(owned));
        sweepPending = true;
    }
}

void Runtime::DestroyRoots(std::vector<std::unique_ptr<SceneObject>>& roots) {
    DispatchScope scope;
    while (!roots.empty()) {
        // By index: hooks may add roots (handled in this pass) or take some out (the next
        // pass finds any that were passed over).
        for (std::size_t i = 0; i < roots.size(); ++i) {
            SceneObject* root = roots[i].get();
            if (root->IsAlive() && !root->isBeingDestroyed()) {
                // Not detached, so the list does not shrink under the index.
                DestroyObject(root, false);
            }
        }
        // What is destroyed, or on its way out further up the stack, is let go of here.
        for (std::unique_ptr<SceneObject>& root : roots) {
            if (!root->IsAlive() || root->isBeingDestroyed()) {
                // With no scene and no parent, a Detach by a call further up the stack finds no
                // owner and returns null, so the root is not put into the graveyard twice.
                root->scene_ = nullptr;
                graveyard.push_back(std::move(root));
                sweepPending = true;
            }
        }
        // Moving a root out left a null in its place.
        std::erase(roots, nullptr);
    }
}

// Takes the whole world down and resets the clocks and counters to their starting values. Objects
// go first, while their scenes still exist, then leftover routines, then the scenes themselves.
void Runtime::Clear() {
    {
        DispatchScope scope;
        // A list of its own, since hooks run by DestroyRoots may change scenes.
        std::vector<Scene*> all;
        for (const auto& s : scenes) {
            all.push_back(s.get());
        }
        if (persistent) {
            all.push_back(persistent.get());
        }
        for (Scene* s : all) {
            DestroyRoots(s->roots_);
        }
        for (auto* queue : {&nextFrameWaits, &endOfFrameWaits, &fixedStepWaits, &polledWaits}) {
            for (const auto& task : *queue) {
                // EndTask does not touch the wait queues, so they can be walked here; they are
                // emptied further down.
                EndTask(*task, true);
            }
        }
        for (const Sleeper& s : sleepers) {
            EndTask(*s.task, true);
        }
        for (auto& s : scenes) {
            s->loaded_ = false;
            deadScenes.push_back(std::move(s));
            sweepPending = true;
        }
        scenes.clear();
        if (persistent) {
            persistent->loaded_ = false;
            deadScenes.push_back(std::move(persistent));
            sweepPending = true;
        }
        active = nullptr;
        pendingDestroy.clear();
    }
    nextFrameWaits.clear();
    endOfFrameWaits.clear();
    fixedStepWaits.clear();
    polledWaits.clear();
    sleepers.clear();
    // Ending the sleepers above raised this count, and the heap entries it stood for are gone.
    staleSleepers = 0;
    sleeperOrder = 0;
    for (auto& [name, objects] : objectsByName) {
        for (SceneObject* o : objects) {
            // Makes a later UnindexName return at once instead of searching an index the object
            // has left.
            o->indexed_ = false;
        }
    }
    objectsByName.clear();
    for (unsigned l = 0; l < static_cast<unsigned>(HookList::Count); ++l) {
        hookLists[l].clear();
        hookListHoles[l] = false;
    }
    pendingStart.clear();
    pendingCreate.clear();
    creationBatchDepth = 0;
    {
        std::lock_guard lock(messageMutex);
        messages.clear();
    }
    // Goes before the io_context is replaced, because asio objects must not outlive the context
    // they were made with.
    services.clear();
    nextServiceId = 1;
    io = std::make_unique<asio::io_context>();
    inFrame = false;
    frame = 0;
    time = 0.0;
    deltaTime = Application::kFixedStep;
    fixedTime = 0.0;
}

}  // namespace engine::detail
