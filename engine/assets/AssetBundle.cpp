/*
 * Opens asset bundles and turns their entries into live assets. All ways of opening meet in
 * ReadIndex, which checks the archive and its index and can run off the main thread, and then in
 * Finish, which makes the bundle and enters it in the main thread's table of open bundles. Loading
 * runs from a name through Find to a position in the index, and that position also picks the slot
 * in `loaded_` and any template parsed ahead. Decode runs only when the slot holds no living
 * asset, and may itself load other assets of the same bundle. Unload takes the bundle out of the
 * table, drops the archive and forgets the slots, after which loads give null.
 */
#include "engine/assets/AssetBundle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "engine/anim/AnimationController.h"
#include "engine/anim/SampledClip.h"
#include "engine/assets/Archive.h"
#include "engine/assets/AssetName.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/JsonDepth.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/BackgroundWork.h"
#include "engine/core/NameHash.h"
#include "engine/log/Log.h"

namespace engine {

// What the reading half of an open hands to Finish. A null `archive` means failure, with `error`
// holding the full message; otherwise `archive` and `index` are both set and have passed the
// checks in ReadIndex.
struct BundleOpenOperation::Opened {
    std::unique_ptr<ArchiveReader> archive;
    BundleIndex index;
    std::string origin;
    std::string error;
    // Filled only by BundleDownload; the other ways of opening leave it empty, and their templates
    // are parsed at the first load.
    std::vector<AssetBundle::Prepared> prepared;
};

namespace {

using Opened = BundleOpenOperation::Opened;

// Every bundle opened and not yet closed, by name, oldest first, so that opening, closing
// and finding one costs the same however many are open. Main thread only.
using OpenByName = std::unordered_map<std::string, std::vector<std::weak_ptr<AssetBundle>>,
                                      NameHash, std::equal_to<>>;
// The entries are weak, so the table keeps no bundle alive: a bundle dropped without Unload just
// expires here. Finish and Unload clear out such entries when they touch the same name.
OpenByName& OpenBundles() {
    static OpenByName bundles;
    return bundles;
}

// Reads and checks the index of an opened archive; everything in it is outside input.
std::shared_ptr<Opened> ReadIndex(std::unique_ptr<ArchiveReader> archive, std::string origin,
                                  std::string error) {
    // `archive` stays null until the last check has passed, so each early return below hands back
    // a result that Finish reads as a failure.
    auto result = std::make_shared<Opened>(Opened{nullptr, {}, std::move(origin), {}, {}});
    Opened& out = *result;
    if (archive == nullptr) {
        out.error = "bundle '" + out.origin + "': " + error;
        return result;
    }
    std::vector<std::uint8_t> text;
    if (!archive->Read(BundleIndex::kEntryName, text, error)) {
        out.error = "bundle '" + out.origin + "': " + error;
        return result;
    }
    BundleIndex index;
    if (!BundleIndex::Parse({reinterpret_cast<const char*>(text.data()), text.size()}, index,
                            error)) {
        // The index did not parse, so there is no bundle name to quote yet and the origin alone
        // identifies the bundle. The messages further down give both.
        out.error = "bundle '" + out.origin + "': malformed index: " + error;
        return result;
    }
    // After this loop a bundle holds either scenes only or no scene at all, and each asset names
    // an entry that exists. LoadAsset, LoadScene and FindScene rely on the first rule when they
    // look at `streamedScene` alone.
    for (const BundleIndex::Asset& a : index.assets) {
        const bool isScene = a.type == AssetType::Scene;
        if (isScene != index.streamedScene) {
            out.error = "bundle '" + index.name + "' (" + out.origin + "): the asset '" + a.name +
                        (index.streamedScene ? "' is not a scene in a streamed-scene bundle"
                                             : "' is a scene outside a streamed-scene bundle");
            return result;
        }
        // The index's own entry is refused as an asset too, and is reported with the same message
        // as a missing one.
        if (a.entry == BundleIndex::kEntryName || !archive->Has(a.entry)) {
            out.error = "bundle '" + index.name + "' (" + out.origin + "): the asset '" + a.name +
                        "' names the missing entry '" + a.entry + "'";
            return result;
        }
    }
    out.archive = std::move(archive);
    out.index = std::move(index);
    return result;
}

// Runs on the main thread for Open and on a worker for OpenAsync, so it must not touch the table
// of open bundles. Errors travel back in the result, and Finish logs them.
std::shared_ptr<Opened> OpenPath(const std::string& path) {
    std::string error;
    auto archive = ArchiveReader::OpenFile(path, error);
    return ReadIndex(std::move(archive), path, std::move(error));
}

// Every name that finds the asset `full`: each trailing run of its whole components,
// with and without the last component's extension, lower-cased.
template <class F>
void ForEachLookupName(std::string_view full, F add) {
    // The keys passed to `add` are views into this local string, so a callback that keeps one has
    // to copy it, as Find does.
    const std::string lower = ToLowerAscii(full);
    const std::string_view name = lower;
    const size_t lastSlash = name.rfind('/');
    // The extension starts at the first dot of the last component, not the last dot.
    // "lua/main.lua.bytes" therefore gives "lua/main.lua.bytes", "lua/main", "main.lua.bytes" and
    // "main", but not "main.lua".
    const size_t dot = name.find('.', lastSlash == std::string_view::npos ? 0 : lastSlash + 1);
    size_t start = 0;
    while (true) {
        add(name.substr(start));
        // When the last component begins with its dot, the run starting there has nothing in front
        // of the extension, and this test keeps an empty key from being added.
        if (dot != std::string_view::npos && dot > start) {
            add(name.substr(start, dot - start));
        }
        const size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) {
            return;
        }
        start = slash + 1;
    }
}

// Whether `name` is one of the lookup names of the asset `full` (see ForEachLookupName),
// without building any of them.
bool NameFinds(std::string_view name, std::string_view full) {
    // Must accept exactly the names ForEachLookupName produces. Find uses one for small bundles
    // and the other for larger ones, so a difference would make a lookup depend on how many assets
    // the bundle holds.
    const size_t lastSlash = full.rfind('/');
    const size_t dot = full.find('.', lastSlash == std::string_view::npos ? 0 : lastSlash + 1);
    size_t start = 0;
    while (true) {
        const std::string_view rest = full.substr(start);
        if (EqualsIgnoreCase(name, rest) ||
            (dot != std::string_view::npos && dot > start &&
             EqualsIgnoreCase(name, full.substr(start, dot - start)))) {
            return true;
        }
        const size_t slash = full.find('/', start);
        if (slash == std::string_view::npos) {
            return false;
        }
        start = slash + 1;
    }
}

// The first asset, in index order, that `name` finds (of `type` when one is given).
const BundleIndex::Asset* FirstMatch(const std::vector<BundleIndex::Asset>& assets,
                                     std::string_view name, std::optional<AssetType> type) {
    // The result points into `assets`, and callers subtract `assets.data()` from it to get the
    // index position, so it has to be a pointer to the element itself and not to a copy.
    for (const BundleIndex::Asset& a : assets) {
        if ((!type || a.type == *type) && NameFinds(name, a.name)) {
            return &a;
        }
    }
    return nullptr;
}

// Bundles of up to this many assets are searched name by name: most bundles hold one
// asset or a few and are looked up once or twice, where building the index costs more
// than every lookup it would save.
constexpr size_t kIndexedFrom = 8;

}  // namespace

// The main-thread half of every open. A failure is logged here and also returned, so callers need
// not log it again.
BundleOpenResult AssetBundle::Finish(std::shared_ptr<Opened> opened) {
    if (opened->archive == nullptr) {
        log::Error(opened->error);
        return {nullptr, std::move(opened->error)};
    }
    auto bundle = std::make_shared<AssetBundle>(Private{}, std::move(opened->archive),
                                                std::move(opened->index), std::move(opened->origin),
                                                std::move(opened->prepared));
    auto& open = OpenBundles()[bundle->name()];
    // Entries of bundles that were dropped without Unload are cleared here, so opening the same
    // name again and again does not make the list grow.
    std::erase_if(open, [](const auto& weak) { return weak.expired(); });
    // Newest goes last; FindLoaded and FindScene walk the list backwards to prefer the bundle
    // opened most recently.
    open.push_back(bundle);
    return {std::move(bundle), {}};
}

BundleOpenResult AssetBundle::Open(const std::string& path) {
    return Finish(OpenPath(path));
}

std::shared_ptr<BundleOpenOperation> AssetBundle::OpenAsync(const std::string& path) {
    auto operation = std::make_shared<BundleOpenOperation>();
    // A slot shared by the two callbacks: the worker fills it and the main-thread callback reads
    // it afterwards. The operation itself is not touched on the worker.
    auto opened = std::make_shared<std::shared_ptr<Opened>>();
    // The callback holds the operation weakly, so if the caller drops it before the result
    // arrives, no bundle is made or registered and nothing is logged.
    BackgroundWork::Start([opened, path] { *opened = OpenPath(path); },
                          [opened, path, weak = std::weak_ptr<BundleOpenOperation>(operation)] {
                              // The bundle object is made on the main thread, and only
                              // for an operation someone still waits on.
                              if (auto op = weak.lock()) {
                                  if (*opened == nullptr) {  // the reading threw
                                      *opened = ReadIndex(nullptr, path, "could not be read");
                                  }
                                  op->result_ = Finish(std::move(*opened));
                                  // Set after `result_`, because IsDone is what tells a waiter
                                  // that bundle() and error() can be read.
                                  op->done_ = true;
                              }
                          });
    return operation;
}

BundleOpenResult AssetBundle::OpenFromMemory(std::vector<std::uint8_t> bytes,
                                             const std::string& origin) {
    std::string error;
    auto archive = ArchiveReader::OpenBytes(std::move(bytes), error);
    return Finish(ReadIndex(std::move(archive), origin, std::move(error)));
}

// The initialisers depend on their order: the base copies `index.name` before `index` is moved
// from, and `loaded_` takes its size from `index_`, which is declared ahead of it. The result is
// one empty slot per asset of the index.
AssetBundle::AssetBundle(Private, std::unique_ptr<ArchiveReader> archive, BundleIndex index,
                         std::string origin, std::vector<Prepared> prepared)
    : Object(index.name),
      archive_(std::move(archive)),
      index_(std::move(index)),
      origin_(std::move(origin)),
      loaded_(index_.assets.size()),
      prepared_(std::move(prepared)) {}

BundleDownload::BundleDownload(std::string origin, std::vector<std::string> preload)
    : origin_(std::move(origin)), preload_(std::move(preload)) {}

BundleDownload::~BundleDownload() = default;

// Runs on the web layer's thread, so it works only on this object and the result it builds, never
// on the table of open bundles. Take does the main-thread part.
void BundleDownload::OnBody(std::span<const std::uint8_t> body) {
    std::string error;
    // The body is copied into a vector that the archive reader takes over, so the archive does not
    // depend on the span after this call.
    auto archive = ArchiveReader::OpenBytes({body.begin(), body.end()}, error);
    std::shared_ptr<Opened> opened = ReadIndex(std::move(archive), origin_, std::move(error));
    // Scene bundles are passed over because LoadAsset refuses them, so a template prepared for one
    // could not be used.
    if (opened->archive != nullptr && !opened->index.streamedScene) {
        const std::vector<BundleIndex::Asset>& assets = opened->index.assets;
        for (const std::string& name : preload_) {
            // The template a load of that name would find.
            const BundleIndex::Asset* found = FirstMatch(assets, name, AssetType::Template);
            if (found == nullptr) {
                continue;
            }
            const auto position = static_cast<std::uint32_t>(found - assets.data());
            // Two preload names can find the same template, such as "text_for_rich" and
            // "text_for_rich.prefab". It is parsed once, as Decode uses one prepared document per
            // position.
            if (std::any_of(opened->prepared.begin(), opened->prepared.end(),
                            [&](const auto& p) { return p.position == position; })) {
                continue;
            }
            std::vector<std::uint8_t> bytes;
            std::string why;
            // An entry that cannot be read is left to the load, which reports it.
            if (opened->archive->Read(found->entry, bytes, why)) {
                opened->prepared.push_back(
                    {position, ObjectTemplate::ReadDocument(
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                    bytes.size()),
                                   opened->index.name)});
            }
        }
    }
    // Stored even when reading failed, so that Take can report the error through Finish.
    opened_ = std::move(opened);
}

// Moves the result out, so a second call, like a call before a body has arrived, ends in the "no
// body was received" error.
BundleOpenResult BundleDownload::Take() {
    std::shared_ptr<Opened> opened = std::move(opened_);
    if (opened == nullptr) {
        opened = ReadIndex(nullptr, origin_, "no body was received");
    }
    return AssetBundle::Finish(std::move(opened));
}

// Defined here because the header only forward-declares ArchiveReader, and destroying `archive_`
// needs the complete type.
AssetBundle::~AssetBundle() = default;

std::string AssetBundle::Describe() const {
    return "bundle '" + name() + "' (" + origin_ + ")";
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    if (!index_.streamedScene) {
        for (const auto& a : index_.assets) {
            names.push_back(a.name);
        }
    }
    return names;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> names;
    if (index_.streamedScene) {
        for (const auto& a : index_.assets) {
            names.push_back(a.name);
        }
    }
    return names;
}

// Answers from the index, which Unload leaves in place, so a closed bundle still says yes to a
// name it can no longer load.
bool AssetBundle::Contains(std::string_view name) const {
    return Find(name, std::nullopt) != nullptr;
}

// Although const, the first lookup in a larger bundle fills `byName_`, so two threads must not
// call it at once. The result points into `index_.assets`, which stays unchanged after
// construction.
const BundleIndex::Asset* AssetBundle::Find(std::string_view name,
                                            std::optional<AssetType> type) const {
    // No asset is meant by an empty name, and both kinds of search below rely on it being turned
    // away here.
    if (name.empty()) {
        return nullptr;
    }
    if (index_.assets.size() < kIndexedFrom) {
        return FirstMatch(index_.assets, name, type);
    }
    // Each asset adds at least its full name, and this point is reached only with eight assets or
    // more, so an empty map can only mean it has not been built yet.
    if (byName_.empty()) {
        // Built on the first lookup: many bundles are opened for one asset or none.
        for (std::uint32_t i = 0; i < index_.assets.size(); ++i) {
            ForEachLookupName(index_.assets[i].name, [&](std::string_view key) {
                std::vector<std::uint32_t>& list = byName_[std::string(key)];
                // Positions are added in rising order, so looking at the last one is enough to
                // keep an asset from being listed twice under a key.
                if (list.empty() || list.back() != i) {
                    list.push_back(i);
                }
            });
        }
    }
    // The keys were lower-cased when the map was built, so the name has to be lower-cased as well
    // to match.
    auto it = byName_.find(ToLowerAscii(name));
    if (it == byName_.end()) {
        return nullptr;
    }
    // In index order, so the first asset of the bundle that matches wins.
    for (std::uint32_t i : it->second) {
        // One name can find assets of several types. If "ui/icon.png" is a texture at position 0
        // and "ui/icon.sprite" a sprite at position 1, "icon" lists both: asking for a sprite
        // gives 1, asking for no type gives 0.
        if (!type || index_.assets[i].type == *type) {
            return &index_.assets[i];
        }
    }
    return nullptr;
}

// A name that finds nothing gives null without a log line or `error`. Only an asset that exists
// but cannot be decoded is reported.
std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, std::optional<AssetType> type,
                                              std::string* error) {
    if (archive_ == nullptr || index_.streamedScene || type == AssetType::Scene) {
        return nullptr;
    }
    const BundleIndex::Asset* entry = Find(name, type);
    if (entry == nullptr) {
        return nullptr;
    }
    // The reference stays good while Decode runs, even when that loads other assets of this bundle
    // into their own slots, because `loaded_` keeps its size.
    auto& slot = loaded_[static_cast<size_t>(entry - index_.assets.data())];
    // Someone may still hold an asset that has been destroyed, and its contents are gone by then,
    // so a successful lock is not enough. Such an asset is decoded afresh and replaces the old one
    // in the slot.
    if (auto existing = slot.lock(); existing != nullptr && existing->IsAlive()) {
        return existing;
    }
    std::string why;
    auto asset = Decode(*entry, why);
    if (asset == nullptr) {
        std::string text = Describe() + ": asset '" + entry->name + "': " + why;
        log::Error(text);
        if (error != nullptr) {
            *error = std::move(text);
        }
        return nullptr;
    }
    // The slot is weak, so the bundle does not keep the asset alive: once its last holder lets go,
    // the next load decodes it again. A failed decode never gets here, so the next load tries
    // again.
    slot = asset;
    return asset;
}

// Works like LoadAsset, with the same slots and the same reporting, but for scene bundles only.
std::shared_ptr<SceneAsset> AssetBundle::LoadScene(std::string_view name, std::string* error) {
    if (archive_ == nullptr || !index_.streamedScene) {
        return nullptr;
    }
    const BundleIndex::Asset* entry = Find(name, AssetType::Scene);
    if (entry == nullptr) {
        return nullptr;
    }
    auto& slot = loaded_[static_cast<size_t>(entry - index_.assets.data())];
    if (auto existing = slot.lock(); existing != nullptr && existing->IsAlive()) {
        // The cast holds because Find was limited to scenes, and Decode builds a SceneAsset for
        // that type.
        return std::static_pointer_cast<SceneAsset>(existing);
    }
    std::string why;
    auto asset = Decode(*entry, why);
    if (asset == nullptr) {
        std::string text = Describe() + ": scene '" + entry->name + "': " + why;
        log::Error(text);
        if (error != nullptr) {
            *error = std::move(text);
        }
        return nullptr;
    }
    slot = asset;
    return std::static_pointer_cast<SceneAsset>(asset);
}

// `entry` must be an element of `index_.assets` and not a copy, since its position is worked out
// from its address.
std::shared_ptr<Asset> AssetBundle::Decode(const BundleIndex::Asset& entry, std::string& error) {
    const auto position = static_cast<std::uint32_t>(&entry - index_.assets.data());
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
        if (it->position == position) {
            // Taken out of the list before it is used, so a prepared document serves one load,
            // whether that succeeds or not. Later decodes of the same template read the archive.
            ObjectTemplate::Document document = std::move(it->document);
            prepared_.erase(it);
            return ObjectTemplate::FromDocument(std::move(document), entry.name, name(), error);
        }
    }
    std::vector<std::uint8_t> bytes;
    if (!archive_->Read(entry.entry, bytes, error)) {
        return nullptr;
    }
    // A view into `bytes`. The text and font cases move `bytes` away and so must not use it; the
    // cases that parse `text` leave `bytes` where it is.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (entry.type) {
        case AssetType::Text:
            return std::make_shared<TextAsset>(entry.name, name(), std::move(bytes));
        case AssetType::Texture:
            return Texture::Decode(bytes, entry.name, name(), error);
        case AssetType::Audio:
            return AudioClip::Decode(bytes, entry.name, name(), error);
        case AssetType::Font:
            return Font::Decode(std::move(bytes), entry.name, name(), error);
        case AssetType::Template:
            return ObjectTemplate::Parse(text, entry.name, name(), error);
        case AssetType::Scene:
            return SceneAsset::Parse(text, entry.name, name(), error);
        case AssetType::Manifest:
            return BundleManifest::Parse(text, entry.name, name(), error);
        case AssetType::Animation:
            return SampledClip::Parse(text, entry.name, name(), error);
        case AssetType::AnimationController:
            // Clips named by the controller are looked up in this same bundle through LoadAsset,
            // so controllers naming the same clip share it while it lives.
            return AnimationController::Parse(
                text, entry.name, name(),
                [this](const std::string& clip) { return LoadAsset<SampledClip>(clip); }, error);
        case AssetType::Sprite: {
            // {"texture": "<texture of this bundle>", "rect": [x, y, w, h], "pivot": [x, y],
            //  "border": [left, bottom, right, top]}
            if (JsonNestedDeeperThan(text)) {
                // Checked on the raw text before parsing, so a document nested too deeply never
                // becomes a JSON tree.
                error =
                    "the sprite is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
                return nullptr;
            }
            // With exceptions turned off, malformed JSON gives a discarded value, which is not an
            // object, and so ends in the same error as a missing "texture".
            auto doc = nlohmann::json::parse(text, nullptr, false);
            auto tex = doc.is_object() ? doc.find("texture") : doc.end();
            if (!doc.is_object() || tex == doc.end() || !tex->is_string()) {
                error = "the sprite names no \"texture\"";
                return nullptr;
            }
            // Goes through LoadAsset so that sprites cut from one texture share it. The texture
            // also gets its own slot in `loaded_`, which is how Unload can destroy it.
            auto texture = LoadAsset<Texture>(tex->get<std::string>());
            if (texture == nullptr) {
                // The second lookup only picks the message: a texture that is in the index but
                // failed to decode, or a name that finds no texture here.
                error = "the sprite's texture '" + tex->get<std::string>() +
                        (Find(tex->get<std::string>(), AssetType::Texture) != nullptr
                             ? "' cannot be loaded"
                             : "' is not a texture of this bundle");
                return nullptr;
            }
            // Checked as doubles: a number outside float range must not be narrowed.
            const double tw = texture->width(), th = texture->height();
            // Without a "rect" the sprite covers the whole texture, and without a "pivot" it is
            // centred.
            double r4[4] = {0, 0, tw, th};
            double pivot[2] = {0.5, 0.5};
            if (auto r = doc.find("rect"); r != doc.end()) {
                if (!r->is_array() || r->size() != 4) {
                    error = "the sprite's \"rect\" is not four numbers";
                    return nullptr;
                }
                for (size_t i = 0; i < 4; ++i) {
                    if (!(*r)[i].is_number()) {
                        error = "the sprite's \"rect\" is not four numbers";
                        return nullptr;
                    }
                    r4[i] = (*r)[i].get<double>();
                }
                // The rect must have a size above zero and lie wholly within the texture. On a
                // texture 256 wide, x 200 with width 64 ends at 264 and is refused, while x 192
                // ends at exactly 256 and passes.
                if (!(r4[0] >= 0 && r4[1] >= 0 && r4[2] > 0 && r4[3] > 0 && r4[0] + r4[2] <= tw &&
                      r4[1] + r4[3] <= th)) {
                    error = "the sprite's \"rect\" lies outside its texture";
                    return nullptr;
                }
            }
            // A pivot need not lie between 0 and 1; each value may go up to a million either way,
            // which keeps the later narrowing to float in range.
            if (auto p = doc.find("pivot"); p != doc.end()) {
                if (!p->is_array() || p->size() != 2 || !(*p)[0].is_number() ||
                    !(*p)[1].is_number() || std::abs((*p)[0].get<double>()) > 1e6 ||
                    std::abs((*p)[1].get<double>()) > 1e6) {
                    error = "the sprite's \"pivot\" is not two numbers";
                    return nullptr;
                }
                pivot[0] = (*p)[0].get<double>();
                pivot[1] = (*p)[1].get<double>();
            }
            // "border": [left, bottom, right, top] slicing borders inside the rect.
            double b4[4] = {0, 0, 0, 0};
            if (auto b = doc.find("border"); b != doc.end()) {
                bool ok = b->is_array() && b->size() == 4;
                // `ok` is tested before each element is read, so nothing is indexed unless
                // "border" is an array of four, and the loop stops at the first bad value.
                for (size_t i = 0; ok && i < 4; ++i) {
                    ok = (*b)[i].is_number() && (*b)[i].get<double>() >= 0;
                    b4[i] = ok ? (*b)[i].get<double>() : 0;
                }
                if (!ok) {
                    error = "the sprite's \"border\" is not four numbers of 0 or more";
                    return nullptr;
                }
                // Opposite borders may meet but not overlap. In a rect 64 wide, left 32 and right
                // 32 pass and leave no centre, while 40 and 30 add up to 70 and are refused.
                if (b4[0] + b4[2] > r4[2] || b4[1] + b4[3] > r4[3]) {
                    error = "the sprite's \"border\" is wider or taller than its rect";
                    return nullptr;
                }
            }
            // Narrowed to float only now, when the rect and borders are known to fit within the
            // texture's size.
            SpriteRect rect{static_cast<float>(r4[0]), static_cast<float>(r4[1]),
                            static_cast<float>(r4[2]), static_cast<float>(r4[3])};
            SpriteBorder border{static_cast<float>(b4[0]), static_cast<float>(b4[1]),
                                static_cast<float>(b4[2]), static_cast<float>(b4[3])};
            return std::make_shared<Sprite>(entry.name, name(), std::move(texture), rect,
                                            static_cast<float>(pivot[0]),
                                            static_cast<float>(pivot[1]), border);
        }
    }
    // Reached by a type that has no case above.
    error = "the asset type cannot be loaded";
    return nullptr;
}

// The bundle's own name must match exactly, including case, unlike the names of assets inside it.
std::shared_ptr<AssetBundle> AssetBundle::FindLoaded(std::string_view name) {
    auto found = OpenBundles().find(name);
    if (found == OpenBundles().end()) {
        return nullptr;
    }
    // Backwards, so that among several open bundles of one name the one opened last is found.
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
        auto bundle = it->lock();
        if (bundle != nullptr && bundle->isOpen()) {
            return bundle;
        }
    }
    return nullptr;
}

std::shared_ptr<SceneAsset> AssetBundle::FindScene(std::string_view name) {
    // Bundles of different names are visited in the hash map's order, so if two of them hold a
    // matching scene, which one is used is not defined. Among bundles of one name the newest comes
    // first.
    for (auto& [own, bundles] : OpenBundles()) {
        for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
            auto bundle = it->lock();
            if (bundle != nullptr && bundle->isOpen() && bundle->isStreamedSceneBundle() &&
                bundle->Contains(name)) {
                // The first bundle that has the scene decides: if the scene there fails to load,
                // the result is null and no other bundle is tried.
                return bundle->LoadScene(name);
            }
        }
    }
    return nullptr;
}

// A second call does nothing, because the null archive marks the bundle as closed.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (archive_ == nullptr) {
        return;
    }
    auto& open = OpenBundles();
    if (auto found = open.find(name()); found != open.end()) {
        // Removes this bundle and clears expired entries of the same name, leaving other open
        // bundles that share the name.
        std::erase_if(found->second, [this](const auto& weak) {
            auto bundle = weak.lock();
            return bundle == nullptr || bundle.get() == this;
        });
        if (found->second.empty()) {
            open.erase(found);
        }
    }
    // Closed before any asset is destroyed, so a load from this bundle during that destruction
    // gives null instead of decoding something new.
    archive_.reset();
    if (unloadAllLoadedObjects) {
        for (auto& weak : loaded_) {
            // Assets that nobody holds any more have expired and are skipped, as are those already
            // destroyed. The lock keeps the asset in memory while it is being destroyed.
            if (auto asset = weak.lock(); asset != nullptr && asset->IsAlive()) {
                DestroyImmediate(asset.get());
            }
        }
    }
    // Empties the slots but keeps their number, so they still line up with the index positions.
    // Assets that were left alive are no longer known to the bundle.
    loaded_.assign(loaded_.size(), {});
    prepared_.clear();
    MarkDestroyed();
}

}  // namespace engine
