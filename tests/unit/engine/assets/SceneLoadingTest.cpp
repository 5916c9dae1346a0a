// Scene loads by name: bundles before scene files, the two-frame asynchronous load, and a
// load started from inside a pointer handler of the scene it replaces (the handler, its
// object and the event system that called it are destroyed under it).
#include <gtest/gtest.h>

#include <string>

#include "Fixtures.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/SceneLoading.h"
#include "engine/core/Scene.h"
#include "engine/platform/Platform.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

using namespace engine;

// Replaces the scene when pressed, then keeps using its own members.
class SwitchOnPress : public Component, public PointerDownHandler, public PointerUpHandler {
    CORVANE_COMPONENT("TestSwitchOnPress")

  public:
    void OnPointerDown(PointerEventData&) override {
        // The new scene replaces the old one during the press, so the increment after this call
        // runs on a component whose scene is already being replaced. That increment is the point
        // of the class: the component's memory has to outlast its own handler call.
        loaded = SceneLoading::LoadScene("Next");
        ++presses;
    }
    void OnPointerUp(PointerEventData&) override { ++releases; }
    bool loaded = false;
    int presses = 0;
    int releases = 0;
};

class SceneLoadingTest : public engine::testing::UiTest {
  protected:
    void SetUp() override {
        engine::testing::UiTest::SetUp();
        dir = fixtures::ScratchDir("scene-loading");
        Platform::Settings().appDataDir = dir.string();
        // The file and the bundled scene share the name Next but have different roots, so finding
        // FromFile or FromBundle tells which source a load used.
        fixtures::WriteFile(dir / "scenes/Next.scene",
                            fixtures::Bytes(R"({"roots": [{"name": "FromFile"}]})"));
    }
    void TearDown() override {
        // The setting is shared by the whole process, so a later test would otherwise look for its
        // scenes in this scratch folder.
        Platform::Settings().appDataDir.clear();
        engine::testing::UiTest::TearDown();
    }
    std::filesystem::path dir;
};

TEST_F(SceneLoadingTest, BundlesComeBeforeSceneFilesAndAsyncLoadsTakeTwoFrames) {
    BundleWriter writer("scenes/next.kelbund", true);
    writer.AddAsset("scenes/Next.scene", AssetType::Scene,
                    fixtures::Bytes(R"({"roots": [{"name": "FromBundle"}]})"));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "next.kelbund").string(), error)) << error;
    auto bundle = AssetBundle::Open((dir / "next.kelbund").string()).bundle;
    ASSERT_NE(bundle, nullptr);

    SceneObject* old = SceneObject::Create("Old");
    // The Ref turns false once its object is destroyed, so it can be tested after the switch, when
    // the raw pointer would dangle.
    Ref<SceneObject> oldRef(old);
    auto op = SceneLoading::LoadSceneAsync("Next");
    ASSERT_NE(op, nullptr);
    // Progress moves by frames: 0 before any frame, 0.9 after the first with the old scene still
    // alive, and 1 after the second, when the scenes have been swapped.
    EXPECT_EQ(op->progress(), 0);
    Frame();
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_TRUE(oldRef) << "nothing is replaced before the scene has been read";
    Frame();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(op->progress(), 1);
    EXPECT_FALSE(oldRef);
    EXPECT_NE(SceneObject::Find("FromBundle"), nullptr);
    EXPECT_EQ(Scenes::Active()->name(), "Next");

    // With the bundle unloaded, the same name falls through to the scene file on disk.
    bundle->Unload(true);
    EXPECT_TRUE(SceneLoading::LoadScene("Next"));
    EXPECT_NE(SceneObject::Find("FromFile"), nullptr);
    EXPECT_FALSE(SceneLoading::LoadScene("../Next")) << "names stay inside the folder";
    // Neither a bundle nor the folder has this name, and the caller learns that at once from the
    // null result instead of from an operation that never completes.
    EXPECT_EQ(SceneLoading::LoadSceneAsync("Elsewhere"), nullptr);
}

TEST_F(SceneLoadingTest, APointerHandlerMayReplaceItsOwnScene) {
    Image* button = MakeImage("Button", canvas->sceneObject(), 0, 0, 100, 100);
    auto* handler = button->sceneObject()->AddComponent<SwitchOnPress>();
    Ref<Component> handlerRef(handler);
    Frame();
    Press({50, 50});
    EXPECT_FALSE(handlerRef) << "destroyed with its scene";
    EXPECT_NE(SceneObject::Find("FromFile"), nullptr);
    // The event system that delivered the press went with the old scene, and the new one brings
    // none.
    EXPECT_EQ(EventSystem::current(), nullptr);
    // The pressed object no longer exists, so the release and the frames after it check that no
    // stale pointer to it is followed.
    Release({50, 50});
    Frames(2);
}

}  // namespace
