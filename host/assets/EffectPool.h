#pragma once

#include <memory>

#include "engine/assets/ObjectTemplate.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace Corvane {

// Reusable instances of object templates, the game's effect pool (the panel manager):
// what short-lived pieces such as the line drawer's lines are taken from and returned to.
class EffectPool {
  public:
    virtual ~EffectPool() = default;
    // An instance of `objectTemplate` under `parent` (local scale 1, local position 0): an
    // idle one when `inPool` and there is one, else a new one, recorded for reuse only when
    // `inPool`. Null when the template cannot be instantiated.
    virtual engine::SceneObject* CreateEffect(
        engine::Transform* parent, const std::shared_ptr<engine::ObjectTemplate>& objectTemplate,
        bool inPool) = 0;
    // Makes a recorded instance idle (inactive at the top level of its scene); destroys one
    // that was not recorded or whose template is gone. Null is ignored.
    virtual void CollectEffect(engine::SceneObject* effect) = 0;
};

}  // namespace Corvane
