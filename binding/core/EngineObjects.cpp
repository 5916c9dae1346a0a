#include "binding/core/Class.h"
#include "engine/core/Object.h"

namespace binding {

// A box watches an engine object through the object's shared control block, which
// the object clears when it is destroyed.
std::shared_ptr<void> WatchEngineObject(engine::Object* object) {
    return object->control();
}

}  // namespace binding
