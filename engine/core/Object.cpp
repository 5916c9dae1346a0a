/*
 * Gives each object its id and the control block that tells references it is gone, and offers two
 * ways to destroy it: queued or at once.
 */
#include "engine/core/Object.h"

#include <atomic>

#include "engine/core/detail/Runtime.h"

namespace engine {
namespace {
std::atomic<std::uint64_t> g_nextInstanceId{1};
}

Object::Object(std::string name)
    : name_(std::move(name)),
      instanceId_(g_nextInstanceId.fetch_add(1, std::memory_order_relaxed)),
      control_(std::make_shared<detail::ObjectControl>()) {
    control_->target = this;
}

Object::~Object() {
    control_->target = nullptr;
}

void Destroy(Object* object) {
    if (object == nullptr || !object->IsAlive()) {
        return;
    }
    // The object stays alive while queued, so a second Destroy before then queues it again.
    detail::RT().pendingDestroy.emplace_back(object);
}

void DestroyImmediate(Object* object) {
    if (object == nullptr || !object->IsAlive()) {
        return;
    }
    object->DestroyNow();
    detail::Runtime& rt = detail::RT();
    if (rt.dispatchDepth == 0) {
        rt.Sweep();
    }
}

}  // namespace engine
