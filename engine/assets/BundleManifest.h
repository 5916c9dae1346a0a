#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/core/NameHash.h"

// The bundle manifest: every bundle of a build in build order and, for each, its
// complete dependency list (every bundle it needs, directly or through others). It is
// the one asset of the manifest bundle "StreamingAssets".
namespace engine {

class BundleManifest : public Asset {
  public:
    static constexpr AssetType kType = AssetType::Manifest;
    static constexpr const char* kBundleName = "StreamingAssets";
    static constexpr const char* kAssetName = "AssetBundleManifest";
    static constexpr int kFormat = 1;

    struct Entry {
        std::string name;
        std::vector<std::string> dependencies;
    };

    BundleManifest(std::string assetPath, std::string bundleName, std::vector<Entry> entries);

    // Parses and checks a manifest: names are safe relative names, no bundle appears
    // twice, dependencies name bundles of the manifest other than the bundle itself.
    static std::shared_ptr<BundleManifest> Parse(std::string_view text, std::string assetPath,
                                                 std::string bundleName, std::string& error);
    static std::string ToJson(const std::vector<Entry>& entries);

    std::vector<std::string> GetAllAssetBundles() const;
    // The first bundle in build order whose last path component is `fileName`, or null.
    const std::string* FindByFileName(std::string_view fileName) const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    void ReleaseContents() override;
    std::vector<Entry> entries_;
    // Positions in `entries_`, hashed: the asset manager looks a bundle up for every
    // request, among thousands.
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> byName_;
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> byFileName_;
};

}  // namespace engine
