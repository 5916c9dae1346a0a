#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "host/assets/EffectPool.h"
#include "host/framework/Base.h"

namespace Corvane {

// The host side of the game's screens: creates panels from object templates under the
// UI root with their drawing order, brings them to the top, shows, hides and closes
// them, switches the background music on the UI root, and pools effect instances per
// template so that short-lived objects are recycled instead of destroyed.
class PanelManager : public Manager, public EffectPool {
    CORVANE_COMPONENT("PanelManager")

  public:
    using Template = std::shared_ptr<engine::ObjectTemplate>;

    // The UI roots, found by tag ("GuiCanvas", "Gui3D") on first use and again after
    // they were destroyed; null while there is none.
    engine::Transform* Parent();
    engine::Transform* Parent3D();

    // Orders 0, 100, 200, ... to the children of `parent` in sibling order.
    static void ResetOrder(engine::Transform* parent);
    void SetTop(engine::Transform* trans);
    // Loads the template at `name` and sets up one instance under `parent` (the UI root
    // when null) on a later frame; then calls `func` with it and the scripts' "SoundManager"
    // "BackgroundMusicCheck". With `is_single`, an existing child of that name is reused.
    void CreatePanel(const std::string& name, binding::LuaFunction func, bool is_single,
                     engine::Transform* parent);
    // The panel name of a template path: the part after its last "/", unless that "/"
    // is the first character.
    static std::string PanelName(const std::string& path);
    // Throws std::invalid_argument when the UI root has no child of that name.
    void SetPanelActive(const std::string& name, bool isActive);
    void ClosePanel(engine::Transform* trans);

    void BackgroundMusicCheck(bool is_on);
    void BackgroundMusicVolume(float vol);

    // The effect pool. CreateEffect places the instance's layout rectangle (and throws
    // std::invalid_argument for a template without one); CreateParticle its transform;
    // both re-base the instance on the depth above it. Taking from and recording in the
    // pool happens only when `in_pool`; CreateFish always pools and keeps its orders.
    engine::SceneObject* CreateEffect(engine::Transform* panel_parent, const Template& tpl,
                                      bool in_pool = false) override;
    engine::SceneObject* CreateParticle(engine::Transform* panel_parent, const Template& tpl,
                                        bool in_pool = false);
    engine::SceneObject* CreateFish(engine::Transform* panel_parent, const Template& tpl);
    // Returns a pooled instance to its template's idle list (deactivated, at the scene's
    // top level); destroys an instance that was not made for the pool.
    void CollectEffect(engine::SceneObject* go) override;
    void CollectAllChildren(engine::SceneObject* parent);
    // Forgets the pool; idle instances stay where they are and go with the scene.
    void ClearAllEffect();
    int GetCacheCount() const;

    // Idle instances per template, most recently returned last.
    std::map<Template, std::vector<engine::Ref<engine::SceneObject>>> m_Reuse_Instantiated;
    // The template of every pooled-kind instance, by instance.
    struct Origin {
        engine::Ref<engine::SceneObject> instance;
        Template tpl;
    };
    std::map<const void*, Origin> m_serach_Prefab;

  private:
    enum class Kind { Effect, Particle, Fish };
    engine::SceneObject* Create(engine::Transform* panel_parent, const Template& tpl, Kind kind,
                                bool in_pool);
    void Record(engine::SceneObject* instance, const Template& tpl);
    void SetUpPanel(const std::string& name, const Template& tpl, binding::LuaFunction func,
                    bool is_single, engine::Transform* parent);
    engine::AudioSource* Music();

    engine::Ref<engine::Transform> parent_;
    engine::Ref<engine::Transform> parent3d_;
};

// Carried by panel templates; the host reads nothing of it.
class PanelOrder : public engine::Component {
    CORVANE_COMPONENT("PanelOrder")

  public:
    int order = 0;
};

}  // namespace Corvane
