/*
 * Collects assets in memory and writes them as one archive with an index. The index's asset list
 * and the byte buffers run in parallel, so position i in both means the same asset. Names are
 * checked only on writing, before the archive is begun.
 */
#include "engine/assets/BundleWriter.h"

#include "engine/assets/Archive.h"
#include "engine/assets/AssetName.h"

namespace engine {

BundleWriter::BundleWriter(std::string name, bool streamedScene) {
    index_.name = std::move(name);
    index_.streamedScene = streamedScene;
}

void BundleWriter::AddAsset(std::string assetName, AssetType type,
                            std::vector<std::uint8_t> bytes) {
    // Built before the name is moved from on the next line.
    std::string entry = "assets/" + assetName;
    index_.assets.push_back({std::move(assetName), type, std::move(entry)});
    data_.push_back(std::move(bytes));
}

bool BundleWriter::Write(const std::string& path, std::string& error) const {
    if (std::string why = CheckRelativeName(index_.name); !why.empty()) {
        error = "the bundle name '" + index_.name + "' is refused: " + why;
        return false;
    }
    for (const auto& a : index_.assets) {
        if (std::string why = CheckRelativeName(a.name); !why.empty()) {
            error = "the asset name '" + a.name + "' is refused: " + why;
            return false;
        }
    }
    ArchiveWriter archive;
    // Entry names are a fixed prefix plus a name checked above.
    archive.Add(BundleIndex::kEntryName, index_.ToJson());
    for (size_t i = 0; i < data_.size(); ++i) {
        archive.Add(index_.assets[i].entry, data_[i]);
    }
    return archive.Write(path, error);
}

}  // namespace engine
