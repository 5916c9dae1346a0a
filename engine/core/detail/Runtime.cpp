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

void Runtime::Sweep() {
    if (dispatchDepth > 0 || sweeping || !sweepPending) {
        return;
    }
    sweeping = true;
    for (bool freed = true; freed;) {
        freed = false;
        sweepPending = false;
        // Frames first: a routine's locals may still refer to its component.
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            std::shared_ptr<RoutineTask> task = tasks[i];
            if (task->root && !task->running()) {
                task->DestroyFrame();
                freed = true;
            }
        }
        if (!graveyard.empty()) {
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

void Runtime::Register(Component* c) {
    c->slot_ = components.size();
    components.push_back(c);
}

void Runtime::Unregister(Component* c) {
    if (c->slot_ < components.size() && components[c->slot_] == c) {
        components[c->slot_] = nullptr;
        componentsHaveHoles = true;
    }
}

void Runtime::RunCreate(Component* c) {
    if (creationBatchDepth > 0) {
        pendingCreate.emplace_back(c);
        return;
    }
    Guarded(c, "OnCreate", [c] { c->OnCreate(); });
}

void Runtime::StopRoutinesOf(Component* c) {
    for (const auto& weak : c->routines_) {
        if (auto task = weak.lock()) {
            task->stopped = true;
            sweepPending = true;
        }
    }
    c->routines_.clear();
}

void Runtime::Resume(const std::shared_ptr<RoutineTask>& task) {
    if (!task->running() || !task->root) {
        return;
    }
    {
        DispatchScope scope;
        task->wait = Wait{};
        std::coroutine_handle<> at = task->current;
        at.resume();
        if (task->root && task->root.done()) {
            task->finished = true;
            sweepPending = true;
            if (std::exception_ptr error = task->root.promise().exception) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    log::Error("Exception in frame routine of " + task->ownerLabel + ": " +
                               e.what());
                } catch (...) {
                    log::Error("Exception in frame routine of " + task->ownerLabel +
                               ": unknown exception");
                }
            }
        }
    }
}

namespace {

void Collect(SceneObject* o, std::vector<SceneObject*>& out) {
    out.push_back(o);
    for (SceneObject* child : o->children()) {
        Collect(child, out);
    }
}

}  // namespace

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
    c->destroying_ = true;
    Guarded(c, "OnDestroyed", [c] { c->OnDestroyed(); });
    StopRoutinesOf(c);
    Unregister(c);
    c->MarkDestroyed();
    if (SceneObject* o = c->sceneObject_) {
        auto& list = o->components_;
        auto it = std::find_if(list.begin(), list.end(),
                               [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
        if (it != list.end()) {
            graveyard.push_back(std::move(*it));
            sweepPending = true;
            list.erase(it);
        }
    }
}

void Runtime::DestroyObject(SceneObject* o) {
    if (!o->IsAlive() || o->destroying_) {
        return;
    }
    DispatchScope scope;  // hooks may destroy more; nothing is freed before we are done
    std::vector<SceneObject*> subtree;
    Collect(o, subtree);
    std::vector<SceneObject*> fresh;
    for (SceneObject* s : subtree) {
        if (!s->destroying_) {
            s->destroying_ = true;
            fresh.push_back(s);
        }
    }
    for (SceneObject* s : fresh) {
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
    for (SceneObject* s : subtree) {
        for (const auto& c : s->components_) {
            if (c->IsAlive()) {
                c->destroying_ = true;
                StopRoutinesOf(c.get());
                Unregister(c.get());
                c->MarkDestroyed();
            }
        }
        s->MarkDestroyed();
    }
    if (std::unique_ptr<SceneObject> owned = Detach(o)) {
        graveyard.push_back(std::move(owned));
        sweepPending = true;
    }
}

void Runtime::Clear() {
    {
        DispatchScope scope;
        std::vector<Scene*> all;
        for (const auto& s : scenes) {
            all.push_back(s.get());
        }
        if (persistent) {
            all.push_back(persistent.get());
        }
        for (Scene* s : all) {
            // Hooks may create objects while others go; repeat until the scene is empty.
            while (!s->roots_.empty()) {
                DestroyObject(s->roots_.front().get());
            }
        }
        for (const auto& task : tasks) {
            task->stopped = true;
            sweepPending = true;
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
    tasks.clear();
    components.clear();
    componentsHaveHoles = false;
    pendingStart.clear();
    pendingCreate.clear();
    creationBatchDepth = 0;
    {
        std::lock_guard lock(messageMutex);
        messages.clear();
    }
    services.clear();
    nextServiceId = 1;
    io = std::make_unique<asio::io_context>();
    inFrame = false;
    frame = 0;
    phaseStamp = 0;
    time = 0.0;
    deltaTime = Application::kFixedStep;
    fixedTime = 0.0;
}

}  // namespace engine::detail
