#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Object.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace Corvane {

// Reusable instances of object templates: what the line drawer takes its lines from and
// returns them to. A manager that pools effects for the whole game answers this; the
// drawer falls back to a TemplatePool of its own when none does.
class EffectPool {
  public:
    virtual ~EffectPool() = default;
    // An instance of `objectTemplate` under `parent` (local scale 1, local position 0):
    // an idle one when `inPool` and there is one, else a new one, recorded for reuse only
    // when `inPool`. Null when the template cannot be instantiated.
    virtual engine::SceneObject* CreateEffect(
        engine::Transform* parent, const std::shared_ptr<engine::ObjectTemplate>& objectTemplate,
        bool inPool) = 0;
    // Makes a recorded instance idle (inactive at the top level of its scene); destroys one
    // that was not recorded or whose template is gone. Null is ignored.
    virtual void CollectEffect(engine::SceneObject* effect) = 0;
};

// An effect pool of idle instances per template, the most recently returned reused first.
class TemplatePool : public EffectPool {
  public:
    engine::SceneObject* CreateEffect(engine::Transform* parent,
                                      const std::shared_ptr<engine::ObjectTemplate>& objectTemplate,
                                      bool inPool) override;
    void CollectEffect(engine::SceneObject* effect) override;

    // Idle instances over all templates (destroyed ones included until they are skipped).
    std::size_t idleCount() const;
    // Destroys the idle instances and forgets every record.
    void Clear();

  private:
    struct Record {
        std::weak_ptr<engine::ObjectTemplate> objectTemplate;
        engine::Ref<engine::SceneObject> instance;
    };
    // Both by instance id, which is never reused.
    std::map<std::uint64_t, std::vector<engine::Ref<engine::SceneObject>>> idle_;  // by template
    std::map<std::uint64_t, Record> recorded_;                                     // by instance
};

}  // namespace Corvane
