/*
 * Keeps the list of loaded scenes, the active one and a separate persistent scene, all held in the
 * shared runtime. Scenes are made by CreateScene and leave through Unload, which destroys their
 * objects and parks the scene itself for a later sweep. LoadEmpty joins the two to swap everything
 * loaded for one fresh scene.
 */
#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/core/detail/Runtime.h"
#include "engine/log/Log.h"

namespace engine {

Scene::Scene(std::string name, bool persistent) : name_(std::move(name)), persistent_(persistent) {}

Scene::~Scene() = default;

std::vector<SceneObject*> Scene::rootObjects() const {
    std::vector<SceneObject*> out;
    out.reserve(roots_.size());
    for (const auto& r : roots_) {
        out.push_back(r.get());
    }
    return out;
}

Scene* Scenes::Active() {
    detail::Runtime& rt = detail::RT();
    if (rt.active == nullptr) {
        rt.active = rt.scenes.empty() ? CreateScene("Untitled") : rt.scenes.front().get();
    }
    return rt.active;
}

void Scenes::SetActive(Scene* scene) {
    if (scene == nullptr || !scene->loaded_ || scene->persistent_) {
        log::Warning("Only a loaded scene other than the persistent one can be made active");
        return;
    }
    detail::RT().active = scene;
}

Scene* Scenes::CreateScene(std::string name) {
    detail::Runtime& rt = detail::RT();
    rt.scenes.push_back(std::unique_ptr<Scene>(new Scene(std::move(name), false)));
    return rt.scenes.back().get();
}

Scene* Scenes::LoadEmpty(std::string name) {
    detail::Runtime& rt = detail::RT();
    detail::DispatchScope scope;
    // Listed before the new scene exists, so that the loop below does not unload that one too.
    std::vector<Scene*> old = Loaded();
    Scene* fresh = CreateScene(std::move(name));
    rt.active = fresh;
    for (Scene* s : old) {
        Unload(s);
    }
    return fresh;
}

bool Scenes::Unload(Scene* scene) {
    detail::Runtime& rt = detail::RT();
    if (scene == nullptr || scene->persistent_ || !scene->loaded_) {
        return false;
    }
    detail::DispatchScope scope;
    // Cleared before any object is destroyed, so a hook that unloads this scene again gets false,
    // and Loaded() already passes it over.
    scene->loaded_ = false;
    if (rt.active == scene) {
        rt.active = nullptr;
        for (const auto& s : rt.scenes) {
            if (s.get() != scene && s->loaded_) {
                rt.active = s.get();
                break;
            }
        }
    }
    rt.DestroyRoots(scene->roots_);
    // Looked up only now, because a destruction hook may have created scenes and so moved the
    // elements of the vector.
    auto it = std::find_if(rt.scenes.begin(), rt.scenes.end(),
                           [scene](const std::unique_ptr<Scene>& s) { return s.get() == scene; });
    if (it != rt.scenes.end()) {
        // Parked rather than freed, so pointers to the scene held further up the call stack stay
        // valid until the sweep.
        rt.deadScenes.push_back(std::move(*it));
        rt.sweepPending = true;
        rt.scenes.erase(it);
    }
    return true;
}

std::vector<Scene*> Scenes::Loaded() {
    std::vector<Scene*> out;
    for (const auto& s : detail::RT().scenes) {
        if (s->loaded_) {
            out.push_back(s.get());
        }
    }
    return out;
}

Scene* Scenes::FindByName(std::string_view name) {
    for (Scene* s : Loaded()) {
        if (s->name() == name) {
            return s;
        }
    }
    // Comes last, so a loaded scene of the same name wins.
    Scene* p = Persistent();
    return p->name() == name ? p : nullptr;
}

Scene* Scenes::Persistent() {
    detail::Runtime& rt = detail::RT();
    if (!rt.persistent) {
        rt.persistent.reset(new Scene("Persistent", true));
    }
    return rt.persistent.get();
}

}  // namespace engine
