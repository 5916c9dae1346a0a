/*
 * Builds and changes the tree of scene objects, attaches their components and searches the tree by
 * name, path or tag. A parent owns its children and a scene owns its top-level objects, so every
 * move takes the owning pointer out of one list and puts it into another. Components are linked,
 * registered and prepared before their creation hook runs, since that hook may look at the object
 * or even destroy it. Searches by name start from the runtime's name index, while searches by tag
 * walk the active objects; both follow the same scene order.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/core/detail/Runtime.h"
#include "engine/log/Log.h"

namespace engine {
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. The parts are
// views into `path`, whose text must outlive them.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The persistent scene goes last, so an object in a loaded scene is preferred to a match that
// survives scene changes.
std::vector<Scene*> SearchOrder() {
    std::vector<Scene*> scenes = Scenes::Loaded();
    scenes.push_back(Scenes::Persistent());
    return scenes;
}

// Visits active objects depth first, scene by scene; stops when `visit` returns true.
template <class F>
SceneObject* VisitActive(SceneObject* o, F& visit) {
    // An inactive object cuts off its whole subtree here, so on the way down from a root the
    // object's own flag is all that needs checking.
    if (!o->IsAlive() || !o->activeSelf()) {
        return nullptr;
    }
    if (visit(o)) {
        return o;
    }
    for (std::size_t i = 0; i < o->childCount(); ++i) {
        if (SceneObject* hit = VisitActive(o->GetChild(i), visit)) {
            return hit;
        }
    }
    return nullptr;
}

// Returns the first object for which `visit` returns true. A visitor that always returns false is
// thereby shown every active object, which is how FindAllWithTag gathers its list.
template <class F>
SceneObject* FindActive(F visit, bool rootsOnly = false) {
    for (Scene* scene : SearchOrder()) {
        for (SceneObject* root : scene->rootObjects()) {
            if (rootsOnly) {
                if (root->IsAlive() && root->activeSelf() && visit(root)) {
                    return root;
                }
            } else if (SceneObject* hit = VisitActive(root, visit)) {
                return hit;
            }
        }
    }
    return nullptr;
}

// Where `o` comes in the search order: its scene's place among the searched scenes and,
// within the scene, depth first. Compares two objects of searched scenes.
bool SearchedBefore(SceneObject* a, SceneObject* b, const std::vector<Scene*>& scenes) {
    // Both paths are stored from the object up to its root, hence the reverse iterators below. For
    // World/A/B against World/C the walk passes World and stops at A and C, whose sibling indexes
    // decide. Two different roots part at the first step and are compared by their place in the
    // scene.
    std::vector<SceneObject*> pa, pb;
    for (SceneObject* o = a; o != nullptr; o = o->parent()) {
        pa.push_back(o);
    }
    for (SceneObject* o = b; o != nullptr; o = o->parent()) {
        pb.push_back(o);
    }
    Scene* sa = pa.back()->scene();
    Scene* sb = pb.back()->scene();
    if (sa != sb) {
        return std::find(scenes.begin(), scenes.end(), sa) <
               std::find(scenes.begin(), scenes.end(), sb);
    }
    // Walk down from the roots to where the two paths part.
    auto ia = pa.rbegin(), ib = pb.rbegin();
    while (ia != pa.rend() && ib != pb.rend() && *ia == *ib) {
        ++ia;
        ++ib;
    }
    if (ia == pa.rend() || ib == pb.rend()) {
        return ia == pa.rend() && ib != pb.rend();  // an ancestor comes before its subtree
    }
    return (*ia)->siblingIndex() < (*ib)->siblingIndex();
}

}  // namespace

// Tries each object named `first` and keeps the earliest one in search order under which `rest`
// also leads to an active object. With two objects named Door of which only the second has a child
// Knob, "Door/Knob" still finds that Knob. The name index is not relied on for order, so every
// candidate is compared.
SceneObject* SceneObject::FirstFound(std::string_view first, bool rootsOnly,
                                     std::string_view rest) {
    detail::Runtime& rt = detail::RT();
    auto it = rt.objectsByName.find(first);
    if (it == rt.objectsByName.end()) {
        return nullptr;
    }
    std::vector<Scene*> scenes = SearchOrder();
    SceneObject* best = nullptr;
    SceneObject* bestHit = nullptr;
    for (SceneObject* o : it->second) {
        if ((rootsOnly && o->parent_ != nullptr) || !o->activeInHierarchy()) {
            continue;
        }
        Scene* scene = o->scene();
        // Skips objects of a scene that is being unloaded, which is no longer in the list;
        // SearchedBefore can only rank scenes that are.
        if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end()) {
            continue;
        }
        SceneObject* hit = rest.empty() ? o : o->FindChild(rest);
        if (hit == nullptr || !hit->activeInHierarchy()) {
            continue;
        }
        // Ranked by the object that matched the first part, not by the one at the end of the path.
        if (best == nullptr || SearchedBefore(o, best, scenes)) {
            best = o;
            bestHit = hit;
        }
    }
    return bestHit;
}

SceneObject::SceneObject(std::string name) : Object(std::move(name)) {}

SceneObject::~SceneObject() {
    // The index holds plain pointers, so the entry must go before the object does.
    detail::RT().UnindexName(this);
}

void SceneObject::setName(std::string name) {
    detail::Runtime& rt = detail::RT();
    // The entry has to be taken out while the old name still stands, as the index is keyed by
    // name. An object that was not indexed is not added by renaming it.
    const bool indexed = indexed_;
    rt.UnindexName(this);
    Object::setName(std::move(name));
    if (indexed) {
        rt.IndexName(this);
    }
}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    if (parent != nullptr && (!parent->IsAlive() || parent->destroying_)) {
        log::Warning("Cannot create scene object '" + name +
                     "': its parent is destroyed or being destroyed");
        return nullptr;
    }
    std::unique_ptr<SceneObject> object(new SceneObject(std::move(name)));
    SceneObject* raw = object.get();
    if (parent != nullptr) {
        // The object gets its place in the tree before the Transform is added, so whatever runs
        // during that step can already reach its parent and scene. `raw` stays valid because only
        // the ownership moves.
        raw->parent_ = parent;
        parent->children_.push_back(std::move(object));
    } else {
        Scene* scene = Scenes::Active();
        raw->scene_ = scene;
        scene->roots_.push_back(std::move(object));
    }
    detail::RT().IndexName(raw);
    raw->AddComponent<Transform>();
    return raw;
}

bool SceneObject::activeInHierarchy() const {
    if (!IsAlive()) {
        return false;
    }
    for (const SceneObject* o = this; o != nullptr; o = o->parent_) {
        if (!o->activeSelf_) {
            return false;
        }
    }
    return true;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) {
        return;
    }
    // Routines stop only when the object really goes from active to inactive in the hierarchy.
    // Under a parent that is already inactive, clearing the flag stops nothing, and setting it
    // again restarts nothing.
    bool wasActive = activeInHierarchy();
    activeSelf_ = active;
    if (wasActive && !activeInHierarchy()) {
        std::vector<Component*> below;
        CollectInChildren(below, true);
        for (Component* c : below) {
            c->StopAllRoutines();
        }
    }
}

bool SceneObject::SetParent(SceneObject* parent) {
    if (!IsAlive() || destroying_) {
        log::Warning("Cannot re-parent '" + name() + "': it is destroyed or being destroyed");
        return false;
    }
    // Already in the right place, so sibling order stays as it is. A parentless object without a
    // scene goes on, to be put into one below.
    if (parent == parent_ && (parent != nullptr || scene_ != nullptr)) {
        return true;
    }
    if (parent != nullptr) {
        if (!parent->IsAlive() || parent->destroying_) {
            log::Warning("Cannot put '" + name() + "' under a destroyed object");
            return false;
        }
        // Climbs from the new parent to its root. With A over B over C, putting A under C meets A
        // on the way and is refused; otherwise the three would own each other in a ring cut off
        // from the scene.
        for (const SceneObject* p = parent; p != nullptr; p = p->parent_) {
            if (p == this) {
                log::Warning("Cannot put '" + name() + "' under itself or its own descendant '" +
                             parent->name() + "'");
                return false;
            }
        }
    }
    // Read while the parent links still stand, since a child finds its scene only by climbing to
    // its root.
    Scene* home = scene();
    std::unique_ptr<SceneObject> owned = detail::RT().Detach(this);
    if (!owned) {
        return false;
    }
    if (parent != nullptr) {
        parent_ = parent;
        parent->children_.push_back(std::move(owned));
    } else {
        // An object taken out from under its parent stays in the scene it was in, unless that
        // scene has been unloaded.
        scene_ = home != nullptr && home->isLoaded() ? home : Scenes::Active();
        scene_->roots_.push_back(std::move(owned));
    }
    // The local values are kept, but they now count from another parent, so what was worked out
    // from them is stale.
    if (transform_ != nullptr) {
        transform_->MarkChanged();
    }
    return true;
}

std::vector<SceneObject*> SceneObject::children() const {
    std::vector<SceneObject*> out;
    out.reserve(children_.size());
    for (const auto& c : children_) {
        out.push_back(c.get());
    }
    return out;
}

SceneObject* SceneObject::GetChild(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

// A linear search through the list that owns the object. An object in no list also gives 0, so 0
// alone does not prove that it comes first.
std::size_t SceneObject::siblingIndex() const {
    const std::vector<std::unique_ptr<SceneObject>>* list =
        parent_ != nullptr ? &parent_->children_ : (scene_ != nullptr ? &scene_->roots_ : nullptr);
    if (list == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].get() == this) {
            return i;
        }
    }
    return 0;
}

void SceneObject::SetSiblingIndex(std::size_t index) {
    std::vector<std::unique_ptr<SceneObject>>* list =
        parent_ != nullptr ? &parent_->children_ : (scene_ != nullptr ? &scene_->roots_ : nullptr);
    if (list == nullptr || list->empty()) {
        return;
    }
    std::size_t from = siblingIndex();
    // An index past the end means the last place. The list is known not to be empty here, so the
    // subtraction cannot wrap.
    std::size_t to = std::min(index, list->size() - 1);
    // Rotating shifts the objects in between by one and keeps their order. In A B C D, moving 0 to
    // 2 gives B C A D, and moving 3 to 1 gives A D B C.
    if (from < to) {
        std::rotate(list->begin() + static_cast<std::ptrdiff_t>(from),
                    list->begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    list->begin() + static_cast<std::ptrdiff_t>(to) + 1);
    } else if (from > to) {
        std::rotate(list->begin() + static_cast<std::ptrdiff_t>(to),
                    list->begin() + static_cast<std::ptrdiff_t>(from),
                    list->begin() + static_cast<std::ptrdiff_t>(from) + 1);
    }
}

void SceneObject::SetAsLastSibling() {
    std::size_t count = parent_ != nullptr ? parent_->children_.size()
                                           : (scene_ != nullptr ? scene_->roots_.size() : 0);
    if (count > 0) {
        SetSiblingIndex(count - 1);
    }
}

// Only the top-level object's `scene_` counts; the result is null if the root is in no scene.
Scene* SceneObject::scene() const {
    const SceneObject* o = this;
    while (o->parent_ != nullptr) {
        o = o->parent_;
    }
    return o->scene_;
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_ != nullptr) {
        o = o->parent_;
    }
    return o;
}

// Takes the first living child with the right name at each step and never goes back to try
// another. If two children are named Arm and only the second has a Hand, "Arm/Hand" gives null.
// Inactive children are found too, and an empty path gives null rather than this object.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    std::vector<std::string_view> parts = SplitPath(path);
    if (parts.empty()) {
        return nullptr;
    }
    const SceneObject* at = this;
    for (std::string_view part : parts) {
        const SceneObject* next = nullptr;
        for (const auto& child : at->children_) {
            if (child->IsAlive() && child->name() == part) {
                next = child.get();
                break;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        at = next;
    }
    return const_cast<SceneObject*>(at);
}

Component* SceneObject::AddComponent(const std::string& typeName) {
    return ComponentRegistry::Create(typeName, this);
}

Component* SceneObject::AddComponent(const std::string& typeName, const nlohmann::json& fields) {
    return ComponentRegistry::Create(typeName, this, fields);
}

Component* SceneObject::Attach(std::unique_ptr<Component> component,
                               const std::function<void(Component&)>& prepare) {
    detail::Runtime& rt = detail::RT();
    detail::DispatchScope scope;  // a creation hook that destroys us must not free us here
    if (!IsAlive() || destroying_) {
        log::Warning(std::string("Cannot add ") + component->TypeName() + " to '" + name() +
                     "': the object is destroyed or being destroyed");
        return nullptr;
    }
    if (dynamic_cast<Transform*>(component.get()) != nullptr) {
        return AttachPlacement(std::move(component), prepare);
    }
    Component* c = component.get();
    c->sceneObject_ = this;
    components_.push_back(std::move(component));
    rt.Register(c);
    // Runs before the creation hook, so that the hook already sees the values set here.
    if (prepare) {
        prepare(*c);
    }
    rt.pendingStart.emplace_back(c);
    // The creation hook may destroy the component, so the result is read back through the
    // reference and not from `c`.
    Ref<Component> ref(c);
    rt.RunCreate(c);
    return ref.Get();
}

// Keeps an object to a single placement. Adding the same type or a plain Transform only applies
// `prepare` to the present one and drops the new component. A richer type replaces a plain
// Transform and takes over its values, while two different richer types are refused.
Component* SceneObject::AttachPlacement(std::unique_ptr<Component> component,
                                        const std::function<void(Component&)>& prepare) {
    detail::Runtime& rt = detail::RT();
    auto* added = static_cast<Transform*>(component.get());
    Transform* old = transform_;
    if (old != nullptr) {
        const bool same = typeid(*old) == typeid(*added);
        if (same || typeid(*added) == typeid(Transform)) {
            // Already this placement (or a richer one): its values are the ones to set.
            if (prepare) {
                prepare(*old);
            }
            return old;
        }
        if (typeid(*old) != typeid(Transform)) {
            log::Warning(std::string("Cannot add ") + added->TypeName() + " to '" + name() +
                         "': its placement is already a " + old->TypeName());
            return nullptr;
        }
        added->localEuler_ = old->localEuler_;
        added->localScale_ = old->localScale_;
    }
    // Read before the old placement is destroyed, and set only once the new one is linked and
    // registered.
    const Vec3 position = old != nullptr ? old->localPosition() : Vec3{};
    added->sceneObject_ = this;
    transform_ = added;
    // The placement goes to the front, so it heads the list that components() returns.
    components_.insert(components_.begin(), std::move(component));
    rt.Register(added);
    if (old != nullptr) {
        rt.DestroyComponent(old);           // no longer the placement, so it may go
        added->SetLocalPosition(position);  // also marks the children stale
    }
    if (prepare) {
        prepare(*added);
    }
    rt.pendingStart.emplace_back(added);
    Ref<Component> ref(added);
    rt.RunCreate(added);
    return ref.Get();
}

// Compares the exact type name, so asking for a base type does not find a component that reports a
// name of its own.
Component* SceneObject::GetComponent(const std::string& typeName) const {
    for (const auto& c : components_) {
        if (typeName == c->TypeName()) {
            return c.get();
        }
    }
    return nullptr;
}

std::vector<Component*> SceneObject::components() const {
    std::vector<Component*> out;
    out.reserve(components_.size());
    for (const auto& c : components_) {
        out.push_back(c.get());
    }
    return out;
}

SceneObject* SceneObject::Find(std::string_view name) {
    if (name.find('/') == std::string_view::npos) {
        return FirstFound(name, false, {});
    }
    // A leading slash limits the first part to top-level objects. "/World/Door/Knob" searches for
    // World with the rest "Door/Knob/", whose trailing slash is dropped when the path is split
    // again.
    bool fromTop = name.front() == '/';
    std::vector<std::string_view> parts = SplitPath(name);
    if (parts.empty()) {
        return nullptr;
    }
    std::string rest;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        rest += parts[i];
        rest += '/';
    }
    return FirstFound(parts.front(), fromTop, rest);
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
    return FindActive([tag](SceneObject* o) { return o->tag() == tag; });
}

std::vector<SceneObject*> SceneObject::FindAllWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    FindActive([&](SceneObject* o) {
        if (o->tag() == tag) {
            out.push_back(o);
        }
        return false;
    });
    return out;
}

void SceneObject::KeepAcrossScenes() {
    if (!IsAlive() || destroying_) {
        return;
    }
    if (parent_ != nullptr) {
        log::Warning("KeepAcrossScenes: '" + name() +
                     "' is not a top-level object; only top-level objects survive scene changes");
        return;
    }
    Scene* persistent = Scenes::Persistent();
    if (scene_ == persistent) {
        return;
    }
    // Unloading a scene destroys the objects in its own root list, so moving the owning pointer to
    // the persistent scene is what lets this one survive.
    std::unique_ptr<SceneObject> owned = detail::RT().Detach(this);
    if (owned) {
        scene_ = persistent;
        persistent->roots_.push_back(std::move(owned));
    }
}

void SceneObject::SendNamedMessage(const std::string& method, std::optional<std::string> arg) {
    detail::Runtime& rt = detail::RT();
    // The message is only queued, under a lock shared by all users of the queue; the target's
    // method is not called from here.
    std::lock_guard lock(rt.messageMutex);
    rt.messages.push_back(
        detail::QueuedMessage{Ref<SceneObject>(this), {}, method, std::move(arg)});
}

void SceneObject::DestroyNow() {
    detail::RT().DestroyObject(this);
}

CreationBatch::CreationBatch() {
    ++detail::RT().creationBatchDepth;
}

CreationBatch::~CreationBatch() {
    detail::Runtime& rt = detail::RT();
    // Batches nest, and only the outermost one runs the queued hooks. With two open, the inner one
    // brings the depth from 2 to 1 and leaves the queue alone.
    if (--rt.creationBatchDepth > 0) {
        return;
    }
    detail::DispatchScope scope;
    // Taken out of the runtime first, so a hook that queues more components cannot disturb the
    // loop.
    std::vector<Ref<Component>> queued = std::move(rt.pendingCreate);
    rt.pendingCreate.clear();
    for (const Ref<Component>& ref : queued) {
        // An earlier hook in this loop may have destroyed a later component, whose reference then
        // gives null and is passed over.
        if (Component* c = ref.Get()) {
            detail::Guarded(c, "OnCreate", [c] { c->OnCreate(); });
        }
    }
}

}  // namespace engine
