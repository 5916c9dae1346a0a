/*
 * Loads UI panels, places them under a root and keeps their drawing order, controls the background
 * music, and pools short-lived instances. CreatePanel requests a template and SetUpPanel finishes
 * the work in the load callback, ending with the script's function. The pool rests on two maps
 * that must agree: one remembers which template an instance came from, the other lists the idle
 * instances of each template. Create takes from the idle list and CollectEffect puts back, using
 * the record to find the right list.
 */
#include "host/assets/PanelManager.h"

#include <stdexcept>
#include <utility>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"
#include "engine/physics/Layers.h"
#include "engine/ui/LayoutRect.h"
#include "host/assets/ResourceManager.h"
#include "host/shell/Util.h"
#include "host/ui/ScriptCall.h"
#include "host/ui/UIDepth.h"

CORVANE_REGISTER_COMPONENT(Corvane::PanelOrder,
                           engine::Field("order", &Corvane::PanelOrder::order));

namespace Corvane {

// Creatable by type name, as components are from templates and scripts.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<PanelManager>(std::vector<engine::ComponentField>{});

namespace {

engine::Transform* FindRoot(engine::Ref<engine::Transform>& cache, const char* tag) {
    // The cached reference turns empty once its object is destroyed, so the tag is searched again
    // then. A failed search is not remembered either; the next call tries again.
    if (!cache) {
        engine::SceneObject* found = engine::SceneObject::FindWithTag(tag);
        cache = engine::Ref<engine::Transform>(found != nullptr ? found->transform() : nullptr);
    }
    return cache.Get();
}

engine::SceneObject* ChildNamed(engine::Transform* parent, const std::string& name) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (engine::SceneObject* child : parent->sceneObject()->children()) {
        if (child->name() == name) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

engine::Transform* PanelManager::Parent() {
    return FindRoot(parent_, "GuiCanvas");
}

engine::Transform* PanelManager::Parent3D() {
    return FindRoot(parent3d_, "Gui3D");
}

void PanelManager::ResetOrder(engine::Transform* parent) {
    if (parent == nullptr) {
        return;
    }
    int order = 0;
    // Orders follow sibling position in steps of 100: the first child gets 0, the third 200. A
    // later sibling therefore has the higher order.
    for (engine::SceneObject* child : parent->sceneObject()->children()) {
        UIDepth::AddDepth(child, order);
        order += 100;
    }
}

void PanelManager::SetTop(engine::Transform* trans) {
    if (trans == nullptr) {
        return;
    }
    trans->sceneObject()->SetAsLastSibling();
    engine::Transform* parent = trans->parent();
    // Only direct children of the UI root are renumbered; under another parent just the sibling
    // position changes.
    if (parent != nullptr && parent == Parent()) {
        ResetOrder(parent);
    }
}

std::string PanelManager::PanelName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "ui/shop/ShopPanel" gives "ShopPanel". A path whose only slash is the leading one is
    // returned whole, slash included.
    return slash != std::string::npos && slash != 0 ? path.substr(slash + 1) : path;
}

void PanelManager::CreatePanel(const std::string& name, binding::LuaFunction func, bool is_single,
                               engine::Transform* parent) {
    if (parent == nullptr) {
        parent = Parent();
    }
    ResourceManager* res = resManager();
    if (res == nullptr) {
        engine::log::Error("PanelManager: no resource manager to load " + name);
        return;
    }
    // The callback may run after the manager or the parent has been destroyed, so it holds
    // references it can test instead of raw pointers. On each early return in it, func is not
    // called.
    engine::Ref<engine::Transform> target(parent);
    engine::Ref<PanelManager> self(this);
    res->LoadPrefab(name, [self, name, func, is_single, target](const AssetList& assets) {
        PanelManager* mgr = self.Get();
        if (mgr == nullptr) {
            return;
        }
        if (assets.empty() || assets[0] == nullptr) {
            engine::log::Error(name + " 界面找不到！！");
            return;
        }
        auto tpl = std::dynamic_pointer_cast<engine::ObjectTemplate>(assets[0]);
        if (tpl == nullptr) {
            return;
        }
        if (!target) {
            engine::log::Warning("PanelManager: the parent of " + name + " is gone");
            return;
        }
        mgr->SetUpPanel(name, tpl, func, is_single, target.Get());
    });
}

void PanelManager::SetUpPanel(const std::string& name, const Template& tpl,
                              binding::LuaFunction func, bool is_single,
                              engine::Transform* parent) {
    const std::string panelName = PanelName(name);
    // A single panel is looked up by its short name among the parent's direct children, and an
    // existing one is set up again instead of creating a second.
    engine::SceneObject* panel = is_single ? ChildNamed(parent, panelName) : nullptr;
    if (panel == nullptr) {
        panel = engine::Instantiate(*tpl);
        if (panel == nullptr) {
            engine::log::Error(name + " 界面找不到！！");
            return;
        }
    }
    // The short name is what ChildNamed compares, so later single-panel lookups and SetPanelActive
    // depend on it.
    panel->setName(panelName);
    panel->setLayer(engine::Layers::NameToLayer("UI"));
    engine::Transform* t = panel->transform();
    t->SetParent(parent, true);
    t->SetLocalScale({1, 1, 1});
    if (auto* rect = dynamic_cast<engine::LayoutRect*>(t)) {
        rect->SetOffsetMin({0, 0});
        rect->SetOffsetMax({0, 0});
    }
    t->SetLocalPosition({0, 0, 0});
    // A panel under the UI root causes all its siblings to be renumbered; one placed elsewhere
    // takes its order from its parent.
    if (parent == Parent()) {
        ResetOrder(parent);
    } else {
        UIDepth::SetOrderToParent(t);
    }
    // Runs for new and reused panels alike, after placement and ordering, so the script receives a
    // panel already in its place.
    CallBound(func, "panel function", panel);
    // This is the script function of that name, not this class's method; a missing one is ignored.
    Util::CallMethod("SoundManager", "BackgroundMusicCheck", {});
}

void PanelManager::SetPanelActive(const std::string& name, bool isActive) {
    engine::SceneObject* panel = ChildNamed(Parent(), PanelName(name));
    // A missing UI root also ends in the exception below, since ChildNamed returns null for a null
    // parent.
    if (panel == nullptr) {
        throw std::invalid_argument("no panel named " + PanelName(name) + " under the UI root");
    }
    panel->SetActive(isActive);
}

void PanelManager::ClosePanel(engine::Transform* trans) {
    // An object at the top level of its scene has no parent and is left alone.
    if (trans != nullptr && trans->parent() != nullptr) {
        engine::Destroy(trans->sceneObject());
    }
}

engine::AudioSource* PanelManager::Music() {
    engine::Transform* root = Parent();
    return root != nullptr ? root->GetComponent<engine::AudioSource>() : nullptr;
}

void PanelManager::BackgroundMusicCheck(bool is_on) {
    engine::AudioSource* source = Music();
    if (source == nullptr) {
        return;
    }
    if (!is_on) {
        source->Stop();
    } else if (!source->isPlaying()) {
        // Started only when silent, so repeated calls with true do not restart the track.
        source->Play();
    }
}

void PanelManager::BackgroundMusicVolume(float vol) {
    engine::AudioSource* source = Music();
    if (source == nullptr) {
        return;
    }
    // Zero or less mutes without stopping playback or changing the stored volume. A positive value
    // lifts the mute and also starts a stopped source.
    if (vol <= 0) {
        source->setMute(true);
        return;
    }
    source->setMute(false);
    source->setVolume(vol);
    if (!source->isPlaying()) {
        source->Play();
    }
}

engine::SceneObject* PanelManager::CreateEffect(engine::Transform* panel_parent,
                                                const Template& tpl, bool in_pool) {
    return Create(panel_parent, tpl, Kind::Effect, in_pool);
}

engine::SceneObject* PanelManager::CreateParticle(engine::Transform* panel_parent,
                                                  const Template& tpl, bool in_pool) {
    return Create(panel_parent, tpl, Kind::Particle, in_pool);
}

engine::SceneObject* PanelManager::CreateFish(engine::Transform* panel_parent,
                                              const Template& tpl) {
    return Create(panel_parent, tpl, Kind::Fish, true);
}

// Shared path of the three public creators. An effect must have a layout rectangle, while
// particles and fish need none; fish are always pooled and get no drawing order.
engine::SceneObject* PanelManager::Create(engine::Transform* panel_parent, const Template& tpl,
                                          Kind kind, bool in_pool) {
    if (panel_parent == nullptr || tpl == nullptr) {
        return nullptr;
    }
    engine::SceneObject* instance = nullptr;
    if (in_pool) {
        auto it = m_Reuse_Instantiated.find(tpl);
        // Instances destroyed while idle (by a scene change) are skipped.
        while (instance == nullptr && it != m_Reuse_Instantiated.end() && !it->second.empty()) {
            // Taken from the end of the list, so the instance returned last is reused first.
            instance = it->second.back().Get();
            it->second.pop_back();
        }
        if (instance != nullptr) {
            instance->SetActive(true);
        }
    }
    if (instance == nullptr) {
        instance = engine::Instantiate(*tpl);
        if (instance == nullptr) {
            return nullptr;
        }
        // Only new instances need a record; a reused one still has the record made at its
        // creation.
        if (in_pool) {
            Record(instance, tpl);
        }
    }
    engine::Transform* t = instance->transform();
    if (kind == Kind::Effect && dynamic_cast<engine::LayoutRect*>(t) == nullptr) {
        // The record is removed before the instance is destroyed, because its key is read from the
        // instance.
        m_serach_Prefab.erase(instance->control().get());
        engine::DestroyImmediate(instance);
        throw std::invalid_argument("CreateEffect needs a template with a layout rectangle");
    }
    t->SetParent(panel_parent, false);
    t->SetLocalScale({1, 1, 1});
    t->SetLocalPosition({0, 0, 0});
    if (kind != Kind::Fish) {
        UIDepth::SetOrderToParent(t);
    }
    return instance;
}

void PanelManager::Record(engine::SceneObject* instance, const Template& tpl) {
    // Records of destroyed instances are dropped now and then, so the map does not grow
    // with every instance ever made.
    if (m_serach_Prefab.size() >= 64 && m_serach_Prefab.size() % 64 == 0) {
        std::erase_if(m_serach_Prefab, [](const auto& item) { return !item.second.instance; });
    }
    m_serach_Prefab[instance->control().get()] =
        Origin{engine::Ref<engine::SceneObject>(instance), tpl};
}

void PanelManager::CollectEffect(engine::SceneObject* go) {
    if (go == nullptr) {
        return;
    }
    auto found = m_serach_Prefab.find(go->control().get());
    // The stored pointer can be non-null after the template itself is gone, hence the separate
    // IsAlive test. Such instances, and those created outside the pool, are destroyed.
    if (found == m_serach_Prefab.end() || found->second.tpl == nullptr ||
        !found->second.tpl->IsAlive()) {
        engine::Destroy(go);
        return;
    }
    std::vector<engine::Ref<engine::SceneObject>>& idle = m_Reuse_Instantiated[found->second.tpl];
    const engine::Ref<engine::SceneObject> ref(go);
    for (const auto& waiting : idle) {
        if (waiting == ref) {
            return;  // already idle: handing it out twice would share one instance
        }
    }
    idle.push_back(ref);
    // The record stays in place while the instance is idle, so it can be reused and returned any
    // number of times.
    go->transform()->SetParent(nullptr, true);
    go->SetActive(false);
}

void PanelManager::CollectAllChildren(engine::SceneObject* parent) {
    if (parent == nullptr) {
        return;
    }
    std::vector<engine::SceneObject*> children = parent->children();
    // Collected back to front because Create takes from the end: children A, B, C of one template
    // are stored as C, B, A, and A is handed out first again.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CollectEffect(*it);
    }
    for (engine::SceneObject* child : parent->children()) {
        child->transform()->SetParent(nullptr, true);
    }
}

void PanelManager::ClearAllEffect() {
    // Drops only the bookkeeping. An instance still in use has no record afterwards, so
    // CollectEffect will destroy it instead of pooling it.
    m_Reuse_Instantiated.clear();
    m_serach_Prefab.clear();
}

int PanelManager::GetCacheCount() const {
    std::size_t count = 0;
    for (const auto& [tpl, idle] : m_Reuse_Instantiated) {
        // Counts idle entries only, not instances in use. Entries whose instance was destroyed
        // while idle still count until Create skips them.
        count += idle.size();
    }
    return static_cast<int>(count);
}

}  // namespace Corvane
