#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/assets/ObjectTemplate.h"

// Building scene objects from object templates and scenes through the component
// registry. The whole tree is built inside one creation batch, so every creation hook
// sees the finished hierarchy with its field values.
namespace engine {

class SceneObject;

// A new instance of the template under `parent` (null: the top level of the active
// scene). Null when the template has been destroyed or the parent cannot take children.
SceneObject* Instantiate(const ObjectTemplate& objectTemplate, SceneObject* parent = nullptr);

// A copy of a live object and its subtree under `parent`: the same names, tags, layers,
// active flags, placements and serialized component fields, and the same sprites,
// textures and fonts. Links between components (a widget's target graphic, a toggle's
// group, configured event listeners, any field with a copy hook) are remapped: a link to
// an object or component inside the copied tree points at its copy, a link to anything
// outside stays as it is. Null for a destroyed object.
SceneObject* InstantiateCopy(const SceneObject& original, SceneObject* parent = nullptr);

// The root objects of a scene, built at the top level of the active scene.
std::vector<SceneObject*> InstantiateScene(const SceneAsset& scene);

// For component field setters. An {"$asset": ...} value: the referenced asset, loaded
// from the open bundle of that name (the referring template's own bundle when the
// reference names none); null when that bundle is not open or lacks the asset.
std::shared_ptr<Asset> ResolveAsset(const nlohmann::json& value);
// An {"$object": path} value, while a tree is being built: the object of that tree at
// the path; null otherwise.
SceneObject* ResolveObject(const nlohmann::json& value);

}  // namespace engine
