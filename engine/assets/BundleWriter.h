#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/BundleIndex.h"

namespace engine {

// Builds a bundle archive: its index first, then each asset under "assets/" + its
// name, in the order added. The same assets in the same order give the same bytes.
class BundleWriter {
  public:
    explicit BundleWriter(std::string name, bool streamedScene = false);

    void AddAsset(std::string assetName, AssetType type, std::vector<std::uint8_t> bytes);
    // False with `error` set when an asset name is refused or the file cannot be written.
    bool Write(const std::string& path, std::string& error) const;

  private:
    BundleIndex index_;
    std::vector<std::vector<std::uint8_t>> data_;
};

}  // namespace engine
