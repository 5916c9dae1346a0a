/*
 * Writes bundles to scratch folders, opens them again in each supported way and checks what loads
 * from them. A writer collects named, typed assets and saves one archive; opening it gives a
 * shared bundle that loads assets by name and hands out the same object while that one lives. Open
 * bundles are also found by name through shared state, so tests close most bundles they open. The
 * cases cover name matching, closing, memory, background and web opening, compression, scene
 * bundles, dependency manifests and the emulated drive.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "Fixtures.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/BundleWriter.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Application.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/WebRequest.h"
#include "support/LoopbackServers.h"

namespace {

using namespace engine;
using fixtures::Bytes;

// Holds two asset references at different depths. The image's sprite names no bundle, so its own
// is meant, while the label's font names another bundle but no type. Both must be collected from
// the tree when the template loads.
constexpr const char* kButton = R"({
  "name": "Button", "tag": "UI", "layer": 5, "active": true,
  "rect": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "size": [160, 30]},
  "components": [
    {"type": "Image", "fields": {"sprite": {"$asset": {"name": "icon.sprite", "type": "sprite"}}}}
  ],
  "children": [
    {"name": "Label", "components": [{"type": "TextLabel", "fields": {
       "text": "OK",
       "font": {"$asset": {"bundle": "fonts/_fonts.kelbund", "name": "DejaVuSans.ttf"}}}}]}
  ]
})";

// A bundle holding one asset of every loadable kind.
std::filesystem::path WriteSampleBundle(const std::filesystem::path& dir) {
    // The order in which assets are added is the bundle's index order, and tests rely on it:
    // Button.prefab is expected first in the name list, and icon.png comes before icon.sprite,
    // which decides what an untyped "icon" finds.
    BundleWriter writer("prefabs/ui.kelbund");
    writer.AddAsset("prefabs/ui/Button.prefab", AssetType::Template, Bytes(kButton));
    writer.AddAsset("prefabs/ui/readme.txt", AssetType::Text, Bytes("hello"));
    writer.AddAsset("prefabs/ui/icon.png", AssetType::Texture, fixtures::Png(8, 4));
    // Refers to the texture by its short name in the same bundle. The rect, 4 by 2 at (2, 1), lies
    // inside the 8 by 4 image.
    writer.AddAsset("prefabs/ui/icon.sprite", AssetType::Sprite,
                    Bytes(R"({"texture": "icon.png", "rect": [2, 1, 4, 2], "pivot": [0, 1]})"));
    writer.AddAsset("prefabs/ui/click.wav", AssetType::Audio, fixtures::Wav(2, 22050, 441));
    writer.AddAsset("prefabs/ui/DejaVuSans.ttf", AssetType::Font, fixtures::FontFile());
    auto path = dir / "ui.kelbund";
    std::string error;
    EXPECT_TRUE(writer.Write(path.string(), error)) << error;
    return path;
}

std::shared_ptr<AssetBundle> OpenOrFail(const std::filesystem::path& path) {
    auto result = AssetBundle::Open(path.string());
    // Records the error but does not stop the test, so callers still have to check the result for
    // null before using it.
    EXPECT_NE(result.bundle, nullptr) << result.error;
    return result.bundle;
}

TEST(AssetBundle, OpensByPathAndLoadsEveryKind) {
    auto dir = fixtures::ScratchDir("kinds");
    auto bundle = OpenOrFail(WriteSampleBundle(dir));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->name(), "prefabs/ui.kelbund");
    EXPECT_FALSE(bundle->isStreamedSceneBundle());
    EXPECT_EQ(bundle->GetAllAssetNames().size(), 6u);
    EXPECT_EQ(bundle->GetAllAssetNames().front(), "prefabs/ui/Button.prefab");

    auto button = bundle->LoadAsset<ObjectTemplate>("Button.prefab");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->name(), "Button");
    EXPECT_EQ(button->bundleName(), "prefabs/ui.kelbund");
    ASSERT_EQ(button->references().size(), 2u);
    // Tells the references apart by name, so the test does not depend on the order in which they
    // were collected.
    for (const AssetReference& ref : button->references()) {
        if (ref.name == "icon.sprite") {
            EXPECT_EQ(ref.bundle, "prefabs/ui.kelbund");  // no bundle: its own
            EXPECT_EQ(ref.type, AssetType::Sprite);
        } else {
            EXPECT_EQ(ref.name, "DejaVuSans.ttf");
            EXPECT_EQ(ref.bundle, "fonts/_fonts.kelbund");
            EXPECT_EQ(ref.type, std::nullopt);
        }
    }

    auto text = bundle->LoadAsset<TextAsset>("readme.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "hello");

    auto texture = bundle->LoadAsset<Texture>("icon.png");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 8);
    EXPECT_EQ(texture->height(), 4);
    ASSERT_EQ(texture->pixels().size(), 8u * 4 * 4);
    // Pixels are stored row by row, four bytes each: (2 * 8 + 3) * 4 = 76. The fixture image has x
    // in the first channel and y in the second, so swapped or flipped axes would show up here.
    const size_t at = (2 * 8 + 3) * 4;  // pixel (3, 2)
    EXPECT_EQ(texture->pixels()[at], 3);
    EXPECT_EQ(texture->pixels()[at + 1], 2);

    auto sprite = bundle->LoadAsset<Sprite>("icon.sprite");
    ASSERT_NE(sprite, nullptr);
    // Compares pointers: the sprite must use the texture that was already loaded and not decode a
    // second copy.
    EXPECT_EQ(sprite->texture(), texture);  // the same loaded texture
    EXPECT_EQ(sprite->rect().width, 4);
    EXPECT_EQ(sprite->pivotY(), 1);

    auto clip = bundle->LoadAsset<AudioClip>("click.wav");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frames(), 441u);
    // 441 frames at 22050 per second last 0.02 s.
    EXPECT_DOUBLE_EQ(clip->length(), 0.02);

    auto font = bundle->LoadAsset<Font>("DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->familyName(), "DejaVu Sans");
    EXPECT_GT(font->glyphCount(), 100);
}

TEST(AssetBundle, NamesMatchByTrailingComponentsCaseAndTypeAware) {
    auto bundle = OpenOrFail(WriteSampleBundle(fixtures::ScratchDir("names")));
    ASSERT_NE(bundle, nullptr);
    struct Case {
        const char* name;
        std::optional<AssetType> type;
        const char* expected;  // asset path, or nullptr for no match
    };
    // A name matches when its parts equal the last parts of an asset path, ignoring case, and the
    // extension may be left out. The requested type then filters the matches, so "icon" finds the
    // sprite or the texture. Without a type, the first match in the bundle wins.
    const Case cases[] = {
        {"prefabs/ui/Button.prefab", AssetType::Template, "prefabs/ui/Button.prefab"},
        {"ui/button.PREFAB", AssetType::Template, "prefabs/ui/Button.prefab"},
        {"Button", AssetType::Template, "prefabs/ui/Button.prefab"},
        {"icon", AssetType::Sprite, "prefabs/ui/icon.sprite"},
        {"icon", AssetType::Texture, "prefabs/ui/icon.png"},
        {"icon", std::nullopt, "prefabs/ui/icon.png"},
        {"Button.prefab", AssetType::Texture, nullptr},  // wrong type
        {"tton.prefab", AssetType::Template, nullptr},   // not a whole component
        {"", std::nullopt, nullptr},
        {"missing.prefab", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = bundle->LoadAsset(c.name, c.type);
        if (c.expected == nullptr) {
            EXPECT_EQ(asset, nullptr);
        } else {
            ASSERT_NE(asset, nullptr);
            // Compares full paths, since a short name could otherwise match the wrong asset
            // unnoticed.
            EXPECT_EQ(asset->assetPath(), c.expected);
        }
    }
    EXPECT_TRUE(bundle->Contains("BUTTON.prefab"));
    EXPECT_FALSE(bundle->Contains("nothing"));
}

// Looks up names with dots and endings shared by several assets of the bundle below.
void ExpectOddNamesFound(AssetBundle& bundle) {
    // "Notes.tar" finds nothing because a name must carry the whole extension or none, and the
    // extension here is ".tar.gz". "v1/Notes" fails because the folder is called "v1.2" and
    // folders match in full. The leading slash in "/same.txt" adds an empty part that equals no
    // folder.
    const std::pair<const char*, const char*> cases[] = {
        {"notes", "misc/v1.2/Notes.tar.gz"},  // the extension starts at the first dot
        {"v1.2/NOTES", "misc/v1.2/Notes.tar.gz"},
        {"Notes.tar", nullptr},
        {"v1/Notes", nullptr},  // a dot of an earlier component is no extension
        {".hidden", "misc/.hidden"},
        {"same", "misc/a/same.txt"},  // several match: the first in the bundle wins
        {"b/same", "misc/b/same.txt"},
        {"same.prefab", "misc/b/same.prefab"},
        {"misc/b/same.prefab", "misc/b/same.prefab"},
        {"/same.txt", nullptr},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        auto asset = bundle.LoadAsset(name, std::nullopt);
        if (expected == nullptr) {
            EXPECT_EQ(asset, nullptr);
        } else {
            ASSERT_NE(asset, nullptr);
            EXPECT_EQ(asset->assetPath(), expected);
        }
    }
}

// Small bundles are searched asset by asset, larger ones through a name index: both
// find the same assets (the fillers only make the bundle large).
TEST(AssetBundle, NamesWithDotsAndSharedEndingsMatchInIndexOrder) {
    auto dir = fixtures::ScratchDir("odd-names");
    // Makes bundles of 5 and 25 assets, and both go through the same table of names.
    for (int fillers : {0, 20}) {
        SCOPED_TRACE(fillers);
        BundleWriter writer("misc/_misc.kelbund");
        for (const char* name : {"misc/v1.2/Notes.tar.gz", "misc/.hidden", "misc/a/same.txt",
                                 "misc/b/same.txt", "misc/b/same.prefab"}) {
            writer.AddAsset(name, AssetType::Text, Bytes(name));
        }
        // Added after the named assets, so the order among those stays the same and "same" still
        // finds misc/a/same.txt first.
        for (int i = 0; i < fillers; ++i) {
            writer.AddAsset("misc/fill/f" + std::to_string(i) + ".bin", AssetType::Text,
                            Bytes("f"));
        }
        const auto path = dir / ("misc" + std::to_string(fillers) + ".kelbund");
        std::string error;
        ASSERT_TRUE(writer.Write(path.string(), error)) << error;
        auto bundle = OpenOrFail(path);
        ASSERT_NE(bundle, nullptr);
        ExpectOddNamesFound(*bundle);
        // Both rounds use the same bundle name, so the first is closed before the second opens.
        bundle->Unload(true);
    }
}

TEST(AssetBundle, LoadsAreSharedAndCloseKeepsOrDestroysThem) {
    auto dir = fixtures::ScratchDir("close");
    auto path = WriteSampleBundle(dir);
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        auto bundle = OpenOrFail(path);
        ASSERT_NE(bundle, nullptr);
        auto first = bundle->LoadAsset<TextAsset>("readme.txt");
        // A short name and a full path lead to the same cached object.
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("prefabs/ui/readme.txt"), first);
        // A weak view of the bundle. It turns null on Unload although the shared pointer still
        // holds the object, so code that keeps such a reference notices the closing.
        Ref<AssetBundle> ref(bundle.get());
        bundle->Unload(destroy);
        EXPECT_FALSE(bundle->isOpen());
        EXPECT_EQ(ref, nullptr);  // a closed bundle reads as gone
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("readme.txt"), nullptr);
        ASSERT_NE(first, nullptr);
        // With destroy set, the caller's shared pointer stays valid, but the asset counts as dead
        // and its text is empty. Without it, the loaded asset outlives its bundle.
        EXPECT_EQ(first->IsAlive(), !destroy);
        EXPECT_EQ(first->text(), destroy ? "" : "hello");
        bundle->Unload(true);  // a second close does nothing
    }
}

// FindLoaded answers the newest open bundle of a name; closing it uncovers the older one.
TEST(AssetBundle, FindLoadedAnswersTheNewestOpenBundleOfAName) {
    auto path = WriteSampleBundle(fixtures::ScratchDir("find"));
    // The same file opened twice gives two separate bundles under one name.
    auto older = OpenOrFail(path);
    auto newer = OpenOrFail(path);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    const std::string name = older->name();
    EXPECT_EQ(AssetBundle::FindLoaded(name), newer);
    // Closing the newer one first is what shows that the older one was hidden and not replaced.
    newer->Unload(false);
    EXPECT_EQ(AssetBundle::FindLoaded(name), older);
    older->Unload(false);
    EXPECT_EQ(AssetBundle::FindLoaded(name), nullptr);
    EXPECT_EQ(AssetBundle::FindLoaded("never/opened.kelbund"), nullptr);
}

TEST(AssetBundle, OpensFromMemoryAndInTheBackground) {
    auto path = WriteSampleBundle(fixtures::ScratchDir("memory"));
    // The second argument is only a label for where the bytes came from. It becomes the bundle's
    // origin, while the bundle's name still comes from its content.
    auto fromBytes = AssetBundle::OpenFromMemory(fixtures::ReadFile(path), "file:///x/ui.kelbund");
    ASSERT_NE(fromBytes.bundle, nullptr) << fromBytes.error;
    EXPECT_EQ(fromBytes.bundle->origin(), "file:///x/ui.kelbund");
    auto text = fromBytes.bundle->LoadAsset<TextAsset>("readme.txt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "hello");

    // Read on a worker and handed back by the next frame, never inside the call.
    auto good = AssetBundle::OpenAsync(path.string());
    // A file that does not exist still yields a request; the failure shows up in its result once
    // it is done.
    auto absent = AssetBundle::OpenAsync((path.parent_path() / "absent.kelbund").string());
    auto dropped = AssetBundle::OpenAsync(path.string());
    dropped.reset();  // nobody waits: no bundle is made for it
    // Must be false however fast the worker is, because results are only handed over when a frame
    // runs.
    EXPECT_FALSE(good->IsDone());
    // A single frame has to complete both requests; there is no polling here.
    Application::Instance().RunFrame();
    ASSERT_TRUE(good->IsDone());
    ASSERT_NE(good->bundle(), nullptr) << good->error();
    EXPECT_EQ(good->bundle()->name(), "prefabs/ui.kelbund");
    ASSERT_TRUE(absent->IsDone());
    EXPECT_EQ(absent->bundle(), nullptr);
    EXPECT_NE(absent->error().find("absent.kelbund"), std::string::npos) << absent->error();
    good->bundle()->Unload(true);
    fromBytes.bundle->Unload(true);
}

// A bundle fetched by a web request opens off the main thread as its bytes arrive, with
// the templates asked for read ahead; what loads from it is what loads from a bundle
// opened any other way.
TEST(AssetBundle, OpensFromAWebRequestAsItsBytesArrive) {
    auto dir = fixtures::ScratchDir("download");
    auto path = WriteSampleBundle(dir);
    // Stays open until the end as the yardstick for content. It shares its name with the
    // downloaded bundle, so FindLoaded below must answer the newer one.
    auto plain = OpenOrFail(path);
    ASSERT_NE(plain, nullptr);
    auto expected = plain->LoadAsset<ObjectTemplate>("Button");
    ASSERT_NE(expected, nullptr);

    // Names as loads take them: one finds the template twice, one a text, one nothing.
    auto download = std::make_shared<BundleDownload>(
        path.string(), std::vector<std::string>{"Button", "ui/button.prefab", "readme", "none"});
    auto request = WebRequest::Get(path.string(), {}, download);
    ASSERT_TRUE(testsupport::PollUntilDone(*request));
    ASSERT_EQ(request->error(), "");
    // The bundle is taken on the calling thread after the request is done, and only then looked up
    // by name.
    auto opened = download->Take();
    ASSERT_NE(opened.bundle, nullptr) << opened.error;
    EXPECT_EQ(opened.bundle->origin(), path.string());
    EXPECT_EQ(AssetBundle::FindLoaded("prefabs/ui.kelbund"), opened.bundle);
    auto button = opened.bundle->LoadAsset<ObjectTemplate>("button.prefab");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->root(), expected->root());
    EXPECT_EQ(button->references().size(), expected->references().size());
    EXPECT_EQ(button->assetPath(), "prefabs/ui/Button.prefab");
    EXPECT_EQ(opened.bundle->LoadAsset<ObjectTemplate>("Button"), button);  // shared
    ASSERT_NE(opened.bundle->LoadAsset<TextAsset>("readme"), nullptr);
    // Read again from the archive once the first load's copy is gone.
    DestroyImmediate(button.get());
    auto again = opened.bundle->LoadAsset<ObjectTemplate>("Button");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->root(), expected->root());
    opened.bundle->Unload(true);
    plain->Unload(true);

    // No bundle without a readable body: the handler never ran, or the body is no archive.
    auto missing = std::make_shared<BundleDownload>((dir / "none.kelbund").string());
    // The file does not exist, so the request itself fails. Take must then return an error that
    // names the file instead of an empty result.
    auto failed = WebRequest::Get((dir / "none.kelbund").string(), {}, missing);
    ASSERT_TRUE(testsupport::PollUntilDone(*failed));
    EXPECT_NE(failed->error(), "");
    auto refused = missing->Take();
    EXPECT_EQ(refused.bundle, nullptr);
    EXPECT_NE(refused.error.find("none.kelbund"), std::string::npos) << refused.error;
    BundleDownload garbage("file:///x/garbage.kelbund", {"Button"});
    // Hands the body over directly, without a request, to reach the case where a transfer succeeds
    // but the content is not a bundle.
    garbage.OnBody(Bytes("not an archive"));
    auto notArchive = garbage.Take();
    EXPECT_EQ(notArchive.bundle, nullptr);
    EXPECT_NE(notArchive.error.find("garbage.kelbund"), std::string::npos) << notArchive.error;
}

// Deflate is kept for entries it shrinks well; small and incompressible ones are stored.
// Either way the asset reads back as written.
TEST(AssetBundle, EntriesAreDeflatedOnlyWhereThatSavesEnough) {
    std::string noise(4000, ' ');
    // A fixed seed gives the same noise on every run, so the compression result can't vary. The
    // unsigned arithmetic wraps at 2^32 by definition. The top byte is used because the low bits
    // of such a generator repeat in short cycles.
    std::uint32_t seed = 99;
    for (char& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    // One text is too short to gain from compression, one shrinks to almost nothing and one hardly
    // shrinks at all.
    const std::pair<const char*, std::string> texts[] = {
        {"small.txt", R"({"name": "Item", "children": [{"name": "Label"}]})"},
        {"repetitive.txt", std::string(4000, 'a')},
        {"noise.txt", noise},
    };
    BundleWriter writer("prefabs/mix.kelbund");
    for (const auto& [name, text] : texts) {
        writer.AddAsset(std::string("prefabs/mix/") + name, AssetType::Text, Bytes(text));
    }
    auto path = fixtures::ScratchDir("deflate") / "mix.kelbund";
    std::string error;
    ASSERT_TRUE(writer.Write(path.string(), error)) << error;

    int code = 0;
    // Opens the archive with libzip directly, because the loading calls return the same text
    // whichever method was used.
    zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(z, nullptr);
    auto method = [z](const std::string& entry) {
        zip_stat_t st;
        // libzip requires the structure to be initialised before zip_stat fills it.
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat(z, entry.c_str(), 0, &st), 0) << entry;
        return st.comp_method;
    };
    // Entries lie under "assets/" in the archive, followed by the full asset path.
    EXPECT_EQ(method("assets/prefabs/mix/small.txt"), ZIP_CM_STORE);
    EXPECT_EQ(method("assets/prefabs/mix/repetitive.txt"), ZIP_CM_DEFLATE);
    EXPECT_EQ(method("assets/prefabs/mix/noise.txt"), ZIP_CM_STORE);
    // Closes the archive without writing anything back.
    zip_discard(z);

    auto bundle = OpenOrFail(path);
    ASSERT_NE(bundle, nullptr);
    for (const auto& [name, text] : texts) {
        auto asset = bundle->LoadAsset<TextAsset>(name);
        ASSERT_NE(asset, nullptr) << name;
        EXPECT_EQ(asset->text(), text) << name;
    }
    bundle->Unload(true);
}

TEST(AssetBundle, StreamedSceneBundleServesScenesOnly) {
    auto dir = fixtures::ScratchDir("scene");
    // The second argument marks this as a scene bundle.
    BundleWriter writer("scenes/town/market.kelbund", true);
    writer.AddAsset("scenes/town/market.scene", AssetType::Scene,
                    Bytes(R"({"roots": [{"name": "Ground"}, {"name": "Stall"}]})"));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "s.kelbund").string(), error)) << error;
    auto bundle = OpenOrFail(dir / "s.kelbund");
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->isStreamedSceneBundle());
    // Scenes are listed only by GetAllScenePaths, and LoadAsset does not find them either, even
    // without a type.
    EXPECT_TRUE(bundle->GetAllAssetNames().empty());
    EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"scenes/town/market.scene"});
    EXPECT_EQ(bundle->LoadAsset("market", std::nullopt), nullptr);
    // Scene names follow the same rule of trailing parts with the extension left out.
    auto scene = bundle->LoadScene("town/market");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->roots().size(), 2u);
}

TEST(BundleManifest, ListsBundlesAndCompleteDependencies) {
    // Dependency lists are already complete: the first bundle names the third itself, although it
    // also reaches it through the second. A reader can use a list as it stands, without following
    // it further.
    std::vector<BundleManifest::Entry> entries{
        {"prefabs/a.kelbund", {"prefabs/b.kelbund", "prefabs/c.kelbund"}},
        {"prefabs/b.kelbund", {"prefabs/c.kelbund"}},
        {"prefabs/c.kelbund", {}},
    };
    auto dir = fixtures::ScratchDir("manifest");
    BundleWriter writer(BundleManifest::kBundleName);
    writer.AddAsset(BundleManifest::kAssetName, AssetType::Manifest,
                    Bytes(BundleManifest::ToJson(entries)));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "StreamingAssets").string(), error)) << error;
    auto bundle = OpenOrFail(dir / "StreamingAssets");
    ASSERT_NE(bundle, nullptr);
    auto manifest = bundle->LoadAsset<BundleManifest>(BundleManifest::kAssetName);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(
        manifest->GetAllAssetBundles(),
        (std::vector<std::string>{"prefabs/a.kelbund", "prefabs/b.kelbund", "prefabs/c.kelbund"}));
    EXPECT_EQ(manifest->GetAllDependencies("prefabs/a.kelbund"), entries[0].dependencies);
    EXPECT_TRUE(manifest->GetAllDependencies("prefabs/c.kelbund").empty());
    // An unknown bundle gives the same empty list as one without dependencies, so the result alone
    // does not show whether the bundle exists.
    EXPECT_TRUE(manifest->GetAllDependencies("unknown.kelbund").empty());
}

TEST(BundleManifest, MalformedManifestsAreRefused) {
    // The rules behind the cases: the top level is an object with format 1 and a bundle list; each
    // entry has a dependency array of strings; names can't climb out with ".." or occur twice; and
    // a dependency must be another bundle of the same list. In the sixth case "b" is not listed,
    // and in the seventh "a" depends on itself.
    const char* cases[] = {
        "[]",
        R"({"format": 1})",
        R"({"format": 2, "bundles": []})",
        R"({"format": 1, "bundles": [{"name": "a.kelbund"}]})",
        R"({"format": 1, "bundles": [{"name": "../a.kelbund", "dependencies": []}]})",
        R"({"format": 1, "bundles": [{"name": "a", "dependencies": ["b"]}]})",
        R"({"format": 1, "bundles": [{"name": "a", "dependencies": ["a"]}]})",
        R"({"format": 1, "bundles": [{"name": "a", "dependencies": []},
                                     {"name": "a", "dependencies": []}]})",
        R"({"format": 1, "bundles": [{"name": "a", "dependencies": [1]}]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // A new string for each case, so a message left by an earlier one can't hide a refusal
        // without a reason.
        std::string error;
        EXPECT_EQ(BundleManifest::Parse(text, "m", "StreamingAssets", error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace

// A bundle on the emulated "c:/" drive (the editor-on-Windows data directory) opens by its
// drive path, as the script loader and the asset manager name it.
TEST(AssetBundle, OpensFromTheEmulatedDrive) {
    auto dir = fixtures::ScratchDir("drive");
    // Platform settings are shared by the whole process. A copy is kept so that the last line can
    // put the drive root back for later tests.
    engine::PlatformSettings saved = engine::Platform::Settings();
    engine::Platform::Settings().driveRoot = (dir / "drive").string();
    // The path is on the emulated drive, so the folders are made below the drive root set above.
    ASSERT_TRUE(engine::fs::CreateDirectories("c:/corvane/lua"));
    BundleWriter writer("lua/lua.kelbund");
    writer.AddAsset("Main.lua.bytes", AssetType::Text, Bytes("function Main() end"));
    std::string error;
    // The writer gets the real path from Resolve, while Open below is given the drive path and has
    // to translate it itself. That translation is what this test checks.
    ASSERT_TRUE(writer.Write(engine::fs::Resolve("c:/corvane/lua/lua.kelbund"), error)) << error;
    BundleOpenResult opened = AssetBundle::Open("c:/corvane/lua/lua.kelbund");
    ASSERT_NE(opened.bundle, nullptr) << opened.error;
    EXPECT_NE(opened.bundle->LoadAsset<TextAsset>("Main.lua.bytes"), nullptr);
    opened.bundle->Unload(true);
    engine::Platform::Settings() = saved;
}
