#include "engine/assets/Instantiate.h"

#include "engine/assets/AssetBundle.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"

namespace engine {

namespace {

using nlohmann::json;

// The tree being built, for the reference resolvers.
struct BuildContext {
    const std::string* ownBundle = nullptr;
    SceneObject* root = nullptr;
};
BuildContext* current = nullptr;

struct ScopedContext {
    ScopedContext(BuildContext& context) : saved(current) { current = &context; }
    ~ScopedContext() { current = saved; }
    BuildContext* saved;
};

// First pass: the objects with their names, tags, layers and children.
SceneObject* BuildObjects(const json& data, SceneObject* parent,
                          std::vector<std::pair<const json*, SceneObject*>>& built) {
    SceneObject* object = SceneObject::Create(data.value("name", std::string()), parent);
    if (object == nullptr) {
        return nullptr;
    }
    object->setTag(data.value("tag", std::string("Untagged")));
    object->setLayer(data.value("layer", 0));
    built.emplace_back(&data, object);
    if (auto children = data.find("children"); children != data.end()) {
        for (const json& child : *children) {
            BuildObjects(child, object, built);
        }
    }
    return object;
}

// Second pass, once every object of the tree exists: components (so "$object"
// references can reach any object), then the active flags.
SceneObject* Build(const json& data, SceneObject* parent, const std::string& ownBundle) {
    RegisterUiComponents();
    std::vector<std::pair<const json*, SceneObject*>> built;
    CreationBatch batch;
    SceneObject* root = BuildObjects(data, parent, built);
    if (root == nullptr) {
        return nullptr;
    }
    BuildContext context{&ownBundle, root};
    ScopedContext scope(context);
    for (const auto& [d, object] : built) {
        // A rectangle replaces the plain transform first, so that "transform" values
        // (rotation, scale, and a local position if given) land on the rectangle.
        if (auto r = d->find("rect"); r != d->end()) {
            if (LayoutRect* rect = object->AddComponent<LayoutRect>()) {
                // The new rectangle kept the fresh transform's local position against
                // its default anchors; a template without "position" means anchored
                // position zero under the anchors it gives.
                rect->SetAnchoredPosition({0, 0});
                ComponentRegistry::WriteFields(*rect, *r);
            }
        }
        if (auto t = d->find("transform"); t != d->end()) {
            ComponentRegistry::WriteFields(*object->transform(), Transform::kTypeName, *t);
        }
        if (auto components = d->find("components"); components != d->end()) {
            for (const json& c : *components) {
                object->AddComponent(c["type"].get<std::string>(),
                                     c.value("fields", json::object()));
            }
        }
    }
    for (const auto& [d, object] : built) {
        if (!d->value("active", true)) {
            object->SetActive(false);
        }
    }
    return root;
}

// A live object as template data: names, tags, layers, placements and the serialized
// fields of its registered components, its children likewise. Fields that read as null
// (references to assets and objects) are left out; CopyReferences carries the assets.
json Describe(const SceneObject& o) {
    json d = json::object();
    d["name"] = o.name();
    d["tag"] = o.tag();
    d["layer"] = o.layer();
    if (!o.activeSelf()) {
        d["active"] = false;
    }
    const Transform* placement = o.transform();
    if (placement != nullptr) {
        const bool rect = dynamic_cast<const LayoutRect*>(placement) != nullptr;
        d[rect ? "rect" : "transform"] = ComponentRegistry::ReadFields(*placement);
    }
    json components = json::array();
    for (const Component* c : o.components()) {
        if (c == placement || !c->IsAlive() || !ComponentRegistry::IsRegistered(c->TypeName())) {
            continue;
        }
        json fields = json::object();
        const json values = ComponentRegistry::ReadFields(*c);
        for (const auto& [key, value] : values.items()) {
            if (!value.is_null()) {
                fields[key] = value;
            }
        }
        components.push_back({{"type", c->TypeName()}, {"fields", std::move(fields)}});
    }
    d["components"] = std::move(components);
    json children = json::array();
    for (std::size_t i = 0, n = o.childCount(); i < n; ++i) {
        children.push_back(Describe(*o.GetChild(i)));
    }
    d["children"] = std::move(children);
    return d;
}

// Walks the original and its copy together and pairs each object with its copy, and each
// component with the copy's component of the same type (matched by their order among
// that type's components).
void PairCopies(const SceneObject& from, SceneObject& to, CopyMap& copies,
                std::vector<std::pair<const Component*, Component*>>& components) {
    copies.Add(&from, &to);
    const std::vector<Component*> source = from.components();
    const std::vector<Component*> target = to.components();
    std::vector<bool> taken(target.size(), false);
    for (const Component* c : source) {
        for (std::size_t k = 0; k < target.size(); ++k) {
            if (!taken[k] && std::string_view(target[k]->TypeName()) == c->TypeName()) {
                taken[k] = true;
                copies.Add(c, target[k]);
                components.emplace_back(c, target[k]);
                break;
            }
        }
    }
    for (std::size_t i = 0, n = std::min(from.childCount(), to.childCount()); i < n; ++i) {
        PairCopies(*from.GetChild(i), *to.GetChild(i), copies, components);
    }
}

// What the serialized fields could not carry: assets (sprites, textures, fonts), then the
// links between objects, remapped into the copy once every pair is known.
void CopyReferences(const SceneObject& from, SceneObject& to) {
    CopyMap copies;
    std::vector<std::pair<const Component*, Component*>> components;
    PairCopies(from, to, copies, components);
    for (const auto& [original, copy] : components) {
        CopyUiReferences(*original, *copy);
    }
    for (const auto& [original, copy] : components) {
        for (const ComponentField& field : ComponentRegistry::Fields(original->TypeName())) {
            if (field.copy && original->IsAlive() && copy->IsAlive()) {
                field.copy(*original, *copy, copies);
            }
        }
    }
}

}  // namespace

SceneObject* InstantiateCopy(const SceneObject& original, SceneObject* parent) {
    if (!original.IsAlive() || original.isBeingDestroyed()) {
        return nullptr;
    }
    RegisterUiComponents();  // so that the original's UI components are copied too
    SceneObject* copy = Build(Describe(original), parent, std::string());
    if (copy != nullptr) {
        CopyReferences(original, *copy);
    }
    return copy;
}

SceneObject* Instantiate(const ObjectTemplate& objectTemplate, SceneObject* parent) {
    if (!objectTemplate.IsAlive()) {
        return nullptr;
    }
    return Build(objectTemplate.root(), parent, objectTemplate.bundleName());
}

std::vector<SceneObject*> InstantiateScene(const SceneAsset& scene) {
    std::vector<SceneObject*> roots;
    if (!scene.IsAlive()) {
        return roots;
    }
    for (const json& root : scene.roots()) {
        if (SceneObject* object = Build(root, nullptr, scene.bundleName())) {
            roots.push_back(object);
        }
    }
    return roots;
}

std::shared_ptr<Asset> ResolveAsset(const json& value) {
    auto ref = value.is_object() ? value.find("$asset") : value.end();
    if (ref == value.end() || !ref->is_object() || !ref->contains("name") ||
        !(*ref)["name"].is_string()) {
        return nullptr;
    }
    std::string bundleName = ref->value("bundle", std::string());
    if (bundleName.empty() && current != nullptr) {
        bundleName = *current->ownBundle;
    }
    auto bundle = AssetBundle::FindLoaded(bundleName);
    if (bundle == nullptr) {
        return nullptr;
    }
    std::optional<AssetType> type;
    if (auto t = ref->find("type"); t != ref->end() && t->is_string()) {
        type = ParseAssetType(t->get<std::string>());
    }
    return bundle->LoadAsset((*ref)["name"].get<std::string>(), type);
}

SceneObject* ResolveObject(const json& value) {
    auto path = value.is_object() ? value.find("$object") : value.end();
    if (current == nullptr || path == value.end() || !path->is_string()) {
        return nullptr;
    }
    const std::string p = path->get<std::string>();
    return p.empty() ? current->root : current->root->FindChild(p);
}

}  // namespace engine
