#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"

// Object templates and scenes: serialized scene-object trees kept as checked JSON (the
// format is described in docs/content.md). A template holds one root object, a scene a
// list of root objects.
namespace engine {

// A reference from a template to another asset, by bundle and asset name. A reference
// written without a bundle names the template's own bundle.
struct AssetReference {
    std::string bundle;
    std::string name;
    std::optional<AssetType> type;  // any type when absent
};

namespace templates {

constexpr int kMaxDepth = 64;

// Checks one object of a tree (with its children) and gathers its asset references;
// `ownBundle` fills references that name no bundle. False with `error` on the first
// fault, which names the object by its path.
bool CheckObject(const nlohmann::json& object, const std::string& ownBundle,
                 std::vector<AssetReference>& references, std::string& error);

// The object reached from `root` by a "/"-separated path of child names ("" is the
// root itself); null when there is none.
const nlohmann::json* FindObject(const nlohmann::json& root, std::string_view path);

}  // namespace templates

class ObjectTemplate : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Template;
    ObjectTemplate(std::string assetPath, std::string bundleName, nlohmann::json root,
                   std::vector<AssetReference> references);

    static std::shared_ptr<ObjectTemplate> Parse(std::string_view text, std::string assetPath,
                                                 std::string bundleName, std::string& error);

    // A template's text read and checked ahead of making the template (on another thread,
    // say): all of Parse but making the template object. Thread-safe.
    struct Document {
        nlohmann::json root;
        std::vector<AssetReference> references;
        std::string error;  // the text's fault ("" when it is a template)
    };
    static Document ReadDocument(std::string_view text, const std::string& bundleName);
    // Parse for a text already read: Parse(text, path, bundle, error) is
    // FromDocument(ReadDocument(text, bundle), path, bundle, error).
    static std::shared_ptr<ObjectTemplate> FromDocument(Document document, std::string assetPath,
                                                        std::string bundleName, std::string& error);

    const nlohmann::json& root() const { return root_; }
    const std::vector<AssetReference>& references() const { return references_; }

  private:
    void ReleaseContents() override;
    nlohmann::json root_;
    std::vector<AssetReference> references_;
};

class SceneAsset : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Scene;
    SceneAsset(std::string assetPath, std::string bundleName, nlohmann::json roots,
               std::vector<AssetReference> references);

    // A scene file is {"roots": [object, ...]}.
    static std::shared_ptr<SceneAsset> Parse(std::string_view text, std::string assetPath,
                                             std::string bundleName, std::string& error);

    const nlohmann::json& roots() const { return roots_; }
    const std::vector<AssetReference>& references() const { return references_; }

  private:
    void ReleaseContents() override;
    nlohmann::json roots_;
    std::vector<AssetReference> references_;
};

}  // namespace engine
