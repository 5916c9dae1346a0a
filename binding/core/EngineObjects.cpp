#include "binding/core/Class.h"
#include "engine/core/Object.h"

namespace binding {

// A box watches an engine object through the object's shared control block, which
// the object clears when it is destroyed.
std::shared_ptr<void> WatchEngineObject(engine::Object* object) {
    return object->control();
}

bool IsWatchedAlive(const std::shared_ptr<void>& watch) {
    return watch &&
           static_cast<const engine::detail::ObjectControl*>(watch.get())->target != nullptr;
}

}  // namespace binding
