#pragma once

#include <string>
#include <vector>

#include "engine/assets/AssetType.h"

// The index every bundle archive carries in its entry "index.json": the bundle's own
// name, whether it is a streamed-scene bundle, and each asset's name, type and entry.
namespace engine {

struct BundleIndex {
    static constexpr const char* kEntryName = "index.json";
    static constexpr int kFormat = 1;

    struct Asset {
        std::string name;  // e.g. "prefabs/ui/chat/text_for_rich.prefab"
        AssetType type;
        std::string entry;  // archive entry holding the asset's bytes
    };

    std::string name;
    bool streamedScene = false;
    std::vector<Asset> assets;

    // Parses and checks an index. On failure returns false with `error` saying what is
    // wrong; names and entries are checked as outside input (see AssetName.h).
    static bool Parse(std::string_view text, BundleIndex& out, std::string& error);
    // Stable text: the same index always gives the same bytes.
    std::string ToJson() const;
};

}  // namespace engine
