/*
 * Runs animation players inside the frame loop and checks pose, clip time and event delivery frame
 * by frame. A player starts its controller's default clip from its start hook or a named clip
 * through Play, then advances by game time multiplied by its speed. Events go to message handlers
 * on the same object, where a listener component records the frame and parameter of each. The
 * expected numbers rest on frames of 1/60 s. The last test takes the controller from a bundle
 * through a template reference instead of setting it in code.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/anim/AnimationPlayer.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Transform.h"
#include "unit/engine/core/Support.h"

namespace engine::testing {
namespace {

// Records the named messages "Hit" it receives: (frame, parameter).
class HitListener : public Component {
    CORVANE_COMPONENT("HitListener")
  public:
    void OnCreate() override {
        // The handler stores the frame in which the message arrives, which is one later than the
        // frame that passed the event. A missing parameter is recorded as "-" so that it differs
        // from an empty one.
        RegisterMessageHandler("Hit", [this](const std::optional<std::string>& p) {
            hits.emplace_back(Application::Instance().frameCount(), p.value_or("-"));
        });
    }
    std::vector<std::pair<std::int64_t, std::string>> hits;
};

std::shared_ptr<AnimationController> Controller(const char* clipJson) {
    std::string error;
    // The path gives the clip its name, "move", which has to match the default clip name passed to
    // the controller below.
    auto clip = SampledClip::Parse(clipJson, "fx/move.anim", "", error);
    EXPECT_NE(clip, nullptr) << error;
    return std::make_shared<AnimationController>(
        "fx/c.controller", "", std::vector<std::shared_ptr<SampledClip>>{clip}, "move");
}

class PlayerTest : public EngineTest {
  protected:
    // Puts the listener and the player on one object, so the player's events reach the listener.
    // The controller is set before any frame runs, so the start hook already finds it.
    AnimationPlayer* NewPlayer(const char* clipJson) {
        auto* o = SceneObject::Create("actor");
        listener = o->AddComponent<HitListener>();
        auto* p = o->AddComponent<AnimationPlayer>();
        p->setController(Controller(clipJson));
        return p;
    }
    HitListener* listener = nullptr;
};

TEST_F(PlayerTest, PlaysTheDefaultClipByGameTimeAndHoldsTheLastPose) {
    AnimationPlayer* p =
        NewPlayer(R"({"curves": [{"property": "position.x", "keys": [[0, 0], [0.5, 30]]}],
        "events": [{"time": 0.26, "method": "Hit", "parameter": "mid"},
                   {"time": 0.5, "method": "Hit", "parameter": "end"}]})");
    Frames(1);  // start hook: plays "move" from 0, then one frame's step
    ASSERT_TRUE(p->isPlaying());
    Transform* t = p->transform();
    EXPECT_NEAR(t->localPosition().x, 1, 1e-4);  // 1/60 s of 30 units per 0.5 s
    // The clip lasts 30 frames, so 40 carry it well past its end and show that the pose holds and
    // no event repeats.
    Frames(40);
    EXPECT_FALSE(p->isPlaying());
    EXPECT_FLOAT_EQ(t->localPosition().x, 30);
    EXPECT_FLOAT_EQ(p->time(), 0.5f);
    // Each event once, delivered at the start of the frame after the one that passed it
    // (frame 15 passes 0.26 s; frame 29, the 30th, reaches the end).
    ASSERT_EQ(listener->hits.size(), 2u);
    EXPECT_EQ(listener->hits[0], (std::pair<std::int64_t, std::string>{16, "mid"}));
    EXPECT_EQ(listener->hits[1], (std::pair<std::int64_t, std::string>{30, "end"}));
    // Asking for a clip the controller does not hold returns false and leaves the player stopped.
    EXPECT_FALSE(p->Play("other"));
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(PlayerTest, ALoopingClipWrapsAndFiresItsEventsOncePerPass) {
    AnimationPlayer* p = NewPlayer(R"({"loop": true, "length": 0.5,
        "curves": [{"property": "scale.y", "keys": [[0, 1], [0.5, 2]]}],
        "events": [{"time": 0, "method": "Hit"}]})");
    // Keeps the start hook from starting the clip as well, so Play below is the only start.
    p->playOnStart = false;
    ASSERT_TRUE(p->Play("move"));
    // Passes begin at 0, 0.5 and 1 s, and each delivers the event at time 0 once. The wrap at 1.5
    // s leaves the time near 0; it is compared with a tolerance because many small float steps
    // were added up.
    Frames(90);  // 1.5 s: three passes
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->time(), 0.0, 1e-3);
    EXPECT_EQ(listener->hits.size(), 3u);
    EXPECT_EQ(listener->hits[0].second, "-");  // no parameter

    // One frame now covers 10 / 0.5 = 20 passes, and the time must still end up inside the clip.
    p->speed = 600;  // 10 s of clip time per frame: bounded work, still sensible
    Frames(1);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_GE(p->time(), 0);
    EXPECT_LT(p->time(), 0.5f);
}

TEST_F(PlayerTest, TemplatesReferenceAControllerOfTheirBundle) {
    const auto dir = std::filesystem::path(CORVANE_TEST_TMP) / "anim-template";
    std::filesystem::create_directories(dir);
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    BundleWriter writer("prefabs/fx.kelbund");
    writer.AddAsset(
        "prefabs/fx/rise.anim", AssetType::Animation,
        bytes(R"({"curves": [{"property": "position.y", "keys": [[0, 0], [1, 60]]}]})"));
    writer.AddAsset(
        "prefabs/fx/spin.anim", AssetType::Animation,
        bytes(R"({"curves": [{"property": "rotation.z", "keys": [[0, 0], [1, 90]]}]})"));
    // Clips are named without their folder and are looked up in the controller's own bundle.
    writer.AddAsset("prefabs/fx/fx.controller", AssetType::AnimationController,
                    bytes(R"({"clips": ["rise.anim", "spin.anim"], "default": "spin"})"));
    // Names an asset that exists but has the wrong type, so the error must tell this from a
    // missing asset.
    writer.AddAsset("prefabs/fx/bad.controller", AssetType::AnimationController,
                    bytes(R"({"clips": ["fx.controller"]})"));
    writer.AddAsset(
        "prefabs/fx/Spinner.prefab", AssetType::Template,
        bytes(R"({"name": "Spinner", "components": [{"type": "AnimationPlayer", "fields": {
            "controller": {"$asset": {"name": "fx.controller"}}, "speed": 2}}]})"));
    std::string error;
    ASSERT_TRUE(writer.Write((dir / "fx.kelbund").string(), error)) << error;
    auto bundle = AssetBundle::Open((dir / "fx.kelbund").string()).bundle;
    ASSERT_NE(bundle, nullptr);

    std::string loadError;
    EXPECT_EQ(bundle->LoadAsset("bad.controller", AssetType::AnimationController, &loadError),
              nullptr);
    // The message has to name both the asset that failed to load and the entry that caused it.
    EXPECT_NE(loadError.find("asset 'prefabs/fx/bad.controller'"), std::string::npos) << loadError;
    EXPECT_NE(loadError.find("'fx.controller' is not an animation clip"), std::string::npos);

    SceneObject* o = Instantiate(*bundle->LoadAsset<ObjectTemplate>("Spinner.prefab"));
    ASSERT_NE(o, nullptr);
    auto* p = o->GetComponent<AnimationPlayer>();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->controller(), nullptr);
    EXPECT_EQ(p->controller()->clips().size(), 2u);
    // 15 frames are 0.25 s, and speed 2 makes that 0.5 s of a 1 s clip, so half of 90 degrees is
    // 45.
    Frames(15);  // 0.25 s at speed 2: half the clip
    EXPECT_EQ(p->currentClip()->name(), "spin");
    EXPECT_NEAR(o->transform()->localEulerAngles().z, 45, 1e-3);
    bundle->Unload(true);
}

}  // namespace
}  // namespace engine::testing
