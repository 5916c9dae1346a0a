/*
 * Keeps returned template instances inactive and hands them out again instead of creating new
 * ones. CreateEffect records which template a pooled instance came from, and CollectEffect uses
 * that record to choose the idle list it returns to. Instances without a usable record are
 * destroyed on return.
 */
#include "host/scene/EffectPool.h"

#include "engine/assets/Instantiate.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"

namespace Corvane {

using engine::SceneObject;

// Only idle instances are destroyed. Those still in use lose their record, so CollectEffect
// destroys them when they come back.
void TemplatePool::Clear() {
    for (auto& [key, list] : idle_) {
        for (auto& ref : list) {
            engine::Destroy(ref.Get());
        }
    }
    idle_.clear();
    recorded_.clear();
}

SceneObject* TemplatePool::CreateEffect(
    engine::Transform* parent, const std::shared_ptr<engine::ObjectTemplate>& objectTemplate,
    bool inPool) {
    if (objectTemplate == nullptr || !objectTemplate->IsAlive()) {
        return nullptr;
    }
    SceneObject* instance = nullptr;
    if (inPool) {
        auto it = idle_.find(objectTemplate->instanceId());
        // References whose object is gone are dropped on the way: if the last entry is dead and
        // the one before it alive, both are popped and the second is used.
        while (it != idle_.end() && !it->second.empty() && instance == nullptr) {
            instance = it->second.back().Get();  // null when a scene change took it
            it->second.pop_back();
        }
        if (instance != nullptr) {
            instance->SetActive(true);
        }
    }
    if (instance == nullptr) {
        instance = engine::Instantiate(*objectTemplate);
        if (instance == nullptr) {
            return nullptr;
        }
        if (inPool) {
            recorded_[instance->instanceId()] = {objectTemplate,
                                                 engine::Ref<SceneObject>(instance)};
        }
    }
    engine::Transform* t = instance->transform();
    // Parent, scale and position are reset, but a reused instance keeps its rotation, so callers
    // that need one set it themselves, as DrawLine does.
    t->SetParent(parent, false);
    t->SetLocalScale({1, 1, 1});
    t->SetLocalPosition({0, 0, 0});
    return instance;
}

void TemplatePool::CollectEffect(SceneObject* effect) {
    if (effect == nullptr || !effect->IsAlive()) {
        return;
    }
    auto record = recorded_.find(effect->instanceId());
    // Records hold templates weakly, so the pool does not keep them loaded; the lock keeps this
    // one alive until the call returns.
    std::shared_ptr<engine::ObjectTemplate> objectTemplate =
        record != recorded_.end() ? record->second.objectTemplate.lock() : nullptr;
    if (objectTemplate == nullptr || !objectTemplate->IsAlive()) {
        if (record != recorded_.end()) {
            recorded_.erase(record);
        }
        engine::Destroy(effect);
        return;
    }
    idle_[objectTemplate->instanceId()].push_back(engine::Ref<SceneObject>(effect));
    effect->transform()->SetParent(nullptr, true);
    effect->SetActive(false);
}

std::size_t TemplatePool::idleCount() const {
    std::size_t n = 0;
    for (const auto& [key, list] : idle_) {
        n += list.size();
    }
    return n;
}

}  // namespace Corvane
