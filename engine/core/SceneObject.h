#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine {

class Scene;
class Transform;

namespace detail {
struct Runtime;
}

// A node of the scene graph. Owned by its parent, or by its scene when it has none; owns
// its children and components.
class SceneObject : public Object {
  public:
    // A new active object under `parent`, or at the top level of the active scene. Null
    // (with a warning) when `parent` is destroyed or being destroyed.
    static SceneObject* Create(std::string name, SceneObject* parent = nullptr);

    ~SceneObject() override;

    // Renaming keeps the name index (Find) current.
    void setName(std::string name) override;

    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    // Deactivating an object stops the routines of every component below it.
    void SetActive(bool active);

    // The object's placement: a Transform, or the layout rectangle that replaced it.
    Transform* transform() const { return transform_; }

    // Scene graph.
    SceneObject* parent() const { return parent_; }
    // Moves the object under `parent` (null: the top level of its scene), keeping its
    // local placement (Transform::SetParent can keep the world placement instead).
    // Refused with a warning when `parent` is the object itself, one of its descendants,
    // or destroyed.
    bool SetParent(SceneObject* parent);
    std::vector<SceneObject*> children() const;
    std::size_t childCount() const { return children_.size(); }
    SceneObject* GetChild(std::size_t index) const;
    std::size_t siblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // The scene this object belongs to (that of its top-level ancestor).
    Scene* scene() const;
    SceneObject* root();
    // Child by "/"-separated path of names, inactive children included; null if absent.
    SceneObject* FindChild(std::string_view path) const;

    // Components.
    // A placement type (Transform, a layout rectangle) is not added twice: adding one the
    // object's placement already is returns that placement, and adding a layout rectangle
    // to an object with a plain Transform replaces the Transform, keeping its local values.
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        return dynamic_cast<T*>(Attach(Component::Make<T>(std::forward<A>(args)...), {}));
    }
    // By registered type name; null (with a warning) when the name is unknown.
    Component* AddComponent(const std::string& typeName);
    // By type name, with serialized field values applied before the creation hook.
    Component* AddComponent(const std::string& typeName, const nlohmann::json& fields);

    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) {
                out.push_back(t);
            }
        }
        return out;
    }
    // This object first, then its descendants depth first; inactive objects are skipped
    // unless `includeInactive`.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) {
            return nullptr;
        }
        if (T* t = GetComponent<T>()) {
            return t;
        }
        for (const auto& child : children_) {
            if (T* t = child->GetComponentInChildren<T>(includeInactive)) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren(out, includeInactive);
        return out;
    }
    // This object first, then its ancestors.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o != nullptr; o = o->parent_) {
            if (T* t = o->GetComponent<T>()) {
                return t;
            }
        }
        return nullptr;
    }
    // The first component whose TypeName() equals `typeName`.
    Component* GetComponent(const std::string& typeName) const;
    std::vector<Component*> components() const;

    // Lookups over the active objects of every loaded scene, surviving objects included.
    // A name with "/" is a path: its first part names any active object ("/" in front: a
    // top-level one), the rest its descendants.
    static SceneObject* Find(std::string_view name);
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindAllWithTag(std::string_view tag);

    // Survive scene changes: moves this top-level object into the persistent scene. Only
    // top-level objects can survive; for others this warns and does nothing.
    void KeepAcrossScenes();

    // Queues `method` with `arg` for every component on this object that registered a
    // handler under that name; delivered at the start of the next frame on the main thread.
    void SendNamedMessage(const std::string& method, std::optional<std::string> arg);

    bool isBeingDestroyed() const { return destroying_; }

  protected:
    void DestroyNow() override;

  private:
    friend class Scene;
    friend class Component;
    friend class ComponentRegistry;
    friend struct detail::Runtime;

    explicit SceneObject(std::string name);
    // The first active object named `first` in search order (a top-level one when
    // `rootsOnly`), or its descendant at `rest` when that is given and active.
    static SceneObject* FirstFound(std::string_view first, bool rootsOnly, std::string_view rest);
    // Adds the component, runs `prepare` (serialized fields) and then its creation hook.
    // Null when the object cannot take components or the hook destroyed the component.
    Component* Attach(std::unique_ptr<Component> component,
                      const std::function<void(Component&)>& prepare);
    // Attach for placement types: keeps, or replaces, the object's one placement.
    Component* AttachPlacement(std::unique_ptr<Component> component,
                               const std::function<void(Component&)>& prepare);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) {
            return;
        }
        for (const auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get())) {
                out.push_back(t);
            }
        }
        for (const auto& child : children_) {
            child->CollectInChildren(out, includeInactive);
        }
    }

    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool destroying_ = false;
    bool indexed_ = false;      // listed in the name index
    std::size_t nameSlot_ = 0;  // its place in its name's list there
    SceneObject* parent_ = nullptr;
    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;  // set on top-level objects
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

// While a batch is open, components added anywhere get their creation hooks queued instead
// of run; closing the outermost batch runs them in the order the components were added.
// Building an object from a template inside a batch lets every creation hook see the
// whole hierarchy with its field values.
class CreationBatch {
  public:
    CreationBatch();
    ~CreationBatch();
    CreationBatch(const CreationBatch&) = delete;
    CreationBatch& operator=(const CreationBatch&) = delete;
};

inline Transform* Component::transform() const {
    return sceneObject_ != nullptr ? sceneObject_->transform() : nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return sceneObject_ != nullptr ? sceneObject_->GetComponent<T>() : nullptr;
}

}  // namespace engine
