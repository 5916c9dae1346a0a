#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/assets/Asset.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetType.h"

// The records the resource manager keeps per open bundle, per bundle being opened and per
// asset request.
namespace Corvane {

// What a request delivers: one entry per requested name, null where the bundle lacks it.
using AssetList = std::vector<std::shared_ptr<engine::Asset>>;
// A host callback of a request.
using AssetCallback = std::function<void(const AssetList&)>;

// One open bundle and the number of its holders.
class AssetBundleInfo {
  public:
    explicit AssetBundleInfo(std::shared_ptr<engine::AssetBundle> assetBundle)
        : m_AssetBundle(std::move(assetBundle)), m_DependenceCount(0) {}

    std::shared_ptr<engine::AssetBundle> m_AssetBundle;
    std::int32_t m_DependenceCount;
};

// One request for assets of one bundle. Each callback is called once and then cleared.
struct LoadAssetRequest {
    engine::AssetType assetType = engine::AssetType::Template;
    // Empty: every asset of the bundle.
    std::vector<std::string> assetNames;
    binding::LuaFunction luaFunc;
    AssetCallback sharpFunc;
};

// A bundle being opened: the requests waiting for it and the holders it stands for (one
// per request that created or joined it, one per dependent that found it pending).
class LoadRequestInfo {
  public:
    std::vector<LoadAssetRequest> request_list;
    std::int32_t dep_times = 0;
};

}  // namespace Corvane
