/*
 * Writes two small bundles to disk, opens them and checks what Instantiate builds from a template
 * held in one of them. The template is JSON whose Probe components refer to a texture in the other
 * bundle, to a text in their own, and to objects of the tree being built. Each Probe keeps what
 * its field setters resolved, and the tests compare that with the finished tree. SetUp opens both
 * bundles before each test and TearDown unloads them; the scene test also writes and unloads a
 * bundle of its own.
 */
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace {

using namespace engine;
using fixtures::Bytes;

// A component whose fields exercise text values and both kinds of reference.
class Probe : public Component {
    CORVANE_COMPONENT("TemplateProbe")
  public:
    void OnCreate() override { childrenAtCreate = static_cast<int>(sceneObject()->childCount()); }

    std::string text;
    std::shared_ptr<Asset> asset;
    Ref<SceneObject> target;
    // No child count is negative, so -1 still standing after a build means that OnCreate never
    // ran.
    int childrenAtCreate = -1;
};

// Registration happens during static initialisation, before the first test runs. The getters of
// the two reference fields return an empty JSON value, as these tests only set those fields.
// ResolveObject gives a result only while a tree is being built, so the "target" setter depends on
// being called from within Instantiate.
const bool kRegistered = ComponentRegistry::Register<Probe>({
    Field("text", &Probe::text),
    Field<Probe>(
        "asset", [](const Probe&) { return nlohmann::json(); },
        [](Probe& p, const nlohmann::json& v) { p.asset = ResolveAsset(v); }),
    Field<Probe>(
        "target", [](const Probe&) { return nlohmann::json(); },
        [](Probe& p, const nlohmann::json& v) { p.target = ResolveObject(v); }),
});

// Object paths start below the root: "Body/Label" does not mention Panel, and the empty path in
// the label's target stands for Panel itself. The first reference points down the tree and the
// second up, so neither building order alone would satisfy both.
constexpr const char* kPanel = R"({
  "name": "Panel", "tag": "UI", "layer": 5,
  "components": [{"type": "TemplateProbe", "fields": {
      "text": "root",
      "asset": {"$asset": {"bundle": "prefabs/common.kelbund", "name": "coin", "type": "texture"}},
      "target": {"$object": "Body/Label"}}}],
  "children": [
    {"name": "Body", "children": [
      {"name": "Label", "active": false, "components": [{"type": "TemplateProbe", "fields": {
          "text": "label", "asset": {"$asset": {"name": "note.txt"}}, "target": {"$object": ""}}}]}
    ]},
    {"name": "Unknown", "components": [{"type": "NoSuchComponent"}]}
  ]
})";

class InstantiateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        Application::Reset();
        log::SetSink([](log::Level, std::string_view, void*) {}, nullptr);
        auto dir = fixtures::ScratchDir("instantiate");
        std::string error;
        BundleWriter common("prefabs/common.kelbund");
        common.AddAsset("prefabs/common/coin.png", AssetType::Texture, fixtures::Png(2, 2));
        ASSERT_TRUE(common.Write((dir / "common.kelbund").string(), error)) << error;
        BundleWriter ui("prefabs/ui.kelbund");
        ui.AddAsset("prefabs/ui/Panel.prefab", AssetType::Template, Bytes(kPanel));
        ui.AddAsset("prefabs/ui/note.txt", AssetType::Text, Bytes("n"));
        ASSERT_TRUE(ui.Write((dir / "ui.kelbund").string(), error)) << error;
        common_ = AssetBundle::Open((dir / "common.kelbund").string()).bundle;
        ui_ = AssetBundle::Open((dir / "ui.kelbund").string()).bundle;
        ASSERT_NE(common_, nullptr);
        ASSERT_NE(ui_, nullptr);
    }
    void TearDown() override {
        // The closed-bundle test has already unloaded both bundles by this point, so Unload is
        // called on them a second time there.
        ui_->Unload(true);
        common_->Unload(true);
        Application::Reset();
        log::SetSink(nullptr, nullptr);
    }
    std::shared_ptr<AssetBundle> common_, ui_;
};

TEST_F(InstantiateTest, BuildsTheTreeWithFieldsAndReferences) {
    auto panel = ui_->LoadAsset<ObjectTemplate>("Panel");
    ASSERT_NE(panel, nullptr);
    SceneObject* root = Instantiate(*panel);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "Panel");
    EXPECT_EQ(root->tag(), "UI");
    EXPECT_EQ(root->layer(), 5);
    ASSERT_EQ(root->childCount(), 2u);
    SceneObject* label = root->FindChild("Body/Label");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->activeSelf());
    EXPECT_EQ(label->tag(), "Untagged");

    auto* rootProbe = root->GetComponent<Probe>();
    ASSERT_NE(rootProbe, nullptr);
    EXPECT_EQ(rootProbe->text, "root");
    EXPECT_EQ(rootProbe->childrenAtCreate, 2);  // hooks ran with the tree complete
    EXPECT_EQ(rootProbe->target.Get(), label);
    // Lookup goes by the name stored inside the bundle, the one given to BundleWriter, and not by
    // the path of the file that was opened.
    EXPECT_EQ(AssetBundle::FindLoaded("prefabs/common.kelbund"), common_);
    auto texture = std::dynamic_pointer_cast<Texture>(rootProbe->asset);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->bundleName(), "prefabs/common.kelbund");

    auto* labelProbe = label->GetComponent<Probe>();
    ASSERT_NE(labelProbe, nullptr);
    EXPECT_EQ(labelProbe->target.Get(), root);
    auto note = std::dynamic_pointer_cast<TextAsset>(labelProbe->asset);
    ASSERT_NE(note, nullptr);  // no bundle named: the template's own
    EXPECT_EQ(note->text(), "n");

    EXPECT_EQ(root->FindChild("Unknown")->components().size(), 1u) << "only its placement";

    SceneObject* second = Instantiate(*panel, root->FindChild("Body"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->parent(), root->FindChild("Body"));
    // The copy hangs under the first tree's Body, yet its path is still counted from its own root.
    // A lookup that began at the topmost object would return the first tree's label instead.
    EXPECT_EQ(second->GetComponent<Probe>()->target.Get(), second->FindChild("Body/Label"));
}

TEST_F(InstantiateTest, ReferencesToClosedBundlesReadNullAndDestroyedTemplatesBuildNothing) {
    auto panel = ui_->LoadAsset<ObjectTemplate>("Panel");
    ASSERT_NE(panel, nullptr);
    // The template was loaded before this call and lives in the other bundle, so the build itself
    // still succeeds and only the texture reference comes out null.
    common_->Unload(false);
    SceneObject* root = Instantiate(*panel);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetComponent<Probe>()->asset, nullptr);
    EXPECT_EQ(ResolveObject(nlohmann::json{{"$object", ""}}), nullptr);  // no tree being built

    ui_->Unload(true);
    // The shared pointer keeps the C++ object alive, so dereferencing it is valid; it is the
    // engine that counts the template as destroyed after Unload(true).
    EXPECT_EQ(Instantiate(*panel), nullptr);
}

TEST_F(InstantiateTest, ScenesBuildTheirRoots) {
    auto dir = fixtures::ScratchDir("instantiate-scene");
    // The flag marks a bundle of scenes, which has to match the Scene type of the asset added
    // next.
    BundleWriter writer("scenes/a.kelbund", true);
    writer.AddAsset(
        "scenes/a.scene", AssetType::Scene,
        Bytes(R"({"roots": [{"name": "One"}, {"name": "Two", "children": [{"name": "C"}]}]})"));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "a.kelbund").string(), error)) << error;
    auto bundle = AssetBundle::Open((dir / "a.kelbund").string()).bundle;
    ASSERT_NE(bundle, nullptr);
    auto scene = bundle->LoadScene("a");
    ASSERT_NE(scene, nullptr);
    auto roots = InstantiateScene(*scene);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1]->FindChild("C")->parent(), roots[1]);
    EXPECT_EQ(SceneObject::Find("One"), roots[0]);
    // TearDown knows only the two bundles of the fixture, so this one is unloaded here.
    bundle->Unload(true);
}

}  // namespace
