#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/BundleIndex.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/web/WebRequest.h"

// Asset bundles: one archive holding an index and its assets. A bundle opens from a
// file (synchronously, or in the background and awaited by a frame routine) or from
// the bytes of a completed web request. Its assets load by name; closing it releases
// the archive and, when asked, destroys every object loaded from it.
//
// Names are matched without regard to ASCII case. A name matches an asset when it
// equals a trailing run of whole components of the asset's full name, with or without
// the last component's extension: "prefabs/ui/chat/text_for_rich.prefab",
// "text_for_rich.prefab" and "text_for_rich" all name the same template, and a scene
// "scenes/a/b.scene" is also found as "a/b".
namespace engine {

class ArchiveReader;
class AssetBundle;

struct BundleOpenResult {
    std::shared_ptr<AssetBundle> bundle;  // null on failure
    std::string error;                    // names the bundle and what is wrong
};

// A background open; await it with `co_await Await(*operation)`. The archive is read and
// checked on a worker thread and the result comes back with the frame's background
// results (see BackgroundWork): headless, in the frame after the one it was started in.
class BundleOpenOperation {
  public:
    struct Opened;

    bool IsDone() const { return done_; }
    // Valid once done.
    const std::shared_ptr<AssetBundle>& bundle() const { return result_.bundle; }
    const std::string& error() const { return result_.error; }

  private:
    friend class AssetBundle;
    bool done_ = false;
    BundleOpenResult result_;
};

// A bundle opened from the body of a web request as the body arrives: the archive and its
// index are read, and the templates named in `preload` read and parsed, on the web
// layer's thread that completes the body, so the main thread only makes the bundle. Give
// it to WebRequest::Get; once the request is done without error, `Take` gives the bundle,
// or the error (logged) when the body is no readable bundle.
class BundleDownload : public WebBodyHandler {
  public:
    // `origin` names the bytes (the URL) in messages. `preload` holds names as LoadAsset
    // takes them; those that find a template of the bundle are parsed with it (a name
    // that finds nothing, or finds another kind of asset, is passed over).
    explicit BundleDownload(std::string origin, std::vector<std::string> preload = {});
    ~BundleDownload() override;
    void OnBody(std::span<const std::uint8_t> body) override;
    // Main thread, once; registers the bundle as open like the other ways of opening.
    BundleOpenResult Take();

  private:
    std::string origin_;
    std::vector<std::string> preload_;
    std::shared_ptr<BundleOpenOperation::Opened> opened_;
};

class AssetBundle : public Object {
    struct Private {};

  public:
    static constexpr const char* kExtension = ".kelbund";

    static BundleOpenResult Open(const std::string& path);
    static std::shared_ptr<BundleOpenOperation> OpenAsync(const std::string& path);
    // `origin` says where the bytes came from (a URL), for messages.
    static BundleOpenResult OpenFromMemory(std::vector<std::uint8_t> bytes,
                                           const std::string& origin);

    // Templates read ahead of their first load, by index position (see BundleDownload).
    struct Prepared {
        std::uint32_t position = 0;
        ObjectTemplate::Document document;
    };

    AssetBundle(Private, std::unique_ptr<ArchiveReader> archive, BundleIndex index,
                std::string origin, std::vector<Prepared> prepared = {});
    ~AssetBundle() override;

    bool isStreamedSceneBundle() const { return index_.streamedScene; }
    const std::string& origin() const { return origin_; }
    // False once closed.
    bool isOpen() const { return archive_ != nullptr; }

    // Full asset names in index order (empty for a streamed-scene bundle).
    std::vector<std::string> GetAllAssetNames() const;
    // Scene names of a streamed-scene bundle, e.g. "scenes/a/b.scene".
    std::vector<std::string> GetAllScenePaths() const;
    bool Contains(std::string_view name) const;

    // The asset of that name and type (any type when none is given), loaded once and
    // shared by later loads while it lives. Null when there is no such asset, the
    // bundle is closed or holds scenes, or the asset is malformed; in the last case the
    // error (naming bundle and asset) is logged and stored in `error` when given.
    std::shared_ptr<Asset> LoadAsset(std::string_view name, std::optional<AssetType> type,
                                     std::string* error = nullptr);
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view name, std::string* error = nullptr) {
        return std::static_pointer_cast<T>(LoadAsset(name, T::kType, error));
    }
    // A scene of a streamed-scene bundle.
    std::shared_ptr<SceneAsset> LoadScene(std::string_view name, std::string* error = nullptr);

    // The open bundle with that own name (the one opened last when several are), or
    // null. Template references to other bundles resolve through it.
    static std::shared_ptr<AssetBundle> FindLoaded(std::string_view name);
    // The scene `name` names in the open streamed-scene bundles, or null.
    static std::shared_ptr<SceneAsset> FindScene(std::string_view name);

    // Closes the bundle; with `unloadAllLoadedObjects` every asset loaded from it is
    // destroyed too, otherwise they stay usable. The bundle then reads as not alive.
    void Unload(bool unloadAllLoadedObjects);

  private:
    friend class BundleDownload;
    static BundleOpenResult Finish(std::shared_ptr<BundleOpenOperation::Opened> opened);

    const BundleIndex::Asset* Find(std::string_view name, std::optional<AssetType> type) const;
    std::shared_ptr<Asset> Decode(const BundleIndex::Asset& entry, std::string& error);
    std::string Describe() const;

    std::unique_ptr<ArchiveReader> archive_;
    BundleIndex index_;
    std::string origin_;
    std::vector<std::weak_ptr<Asset>> loaded_;  // by index position
    std::vector<Prepared> prepared_;            // each used once, by its first load
    // Every lookup name (see ForEachLookupName) -> the assets it finds, in index order.
    mutable std::unordered_map<std::string, std::vector<std::uint32_t>> byName_;
};

}  // namespace engine
