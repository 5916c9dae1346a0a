/*
 * Checks the scene's camera components by spawning small objects from JSON, running whole frames
 * and comparing transforms with values worked out by hand. CameraTest covers placing, following,
 * free movement and the ground axes, and clears the global input state around each test. ShakeTest
 * builds on it with a bundle of two animation clips and a shaker whose child "Cam" is moved by the
 * running shakes. Component results are mostly read after RunFrames, since the components do their
 * work during a frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "engine/input/Input.h"
#include "engine/log/Log.h"
#include "engine/physics/Camera.h"
#include "engine/ui/events/EventSystem.h"
#include "host/scene/CameraControl.h"
#include "host/scene/CameraShake.h"

namespace {

using namespace Corvane;
using engine::Input;
using engine::SceneObject;
using engine::Vec3;

// Compares each axis on its own; `what` names the check in the failure message.
void ExpectNear(Vec3 actual, Vec3 expected, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The local +z axis turned into world space, which is the direction a camera looks.
Vec3 Forward(const engine::Transform* t) {
    return t->worldRotation() * Vec3{0, 0, 1};
}

class CameraTest : public scenetest::SceneTest {
  protected:
    // Input is global, so keys or buttons held by one test would otherwise still be down in the
    // next.
    void SetUp() override {
        SceneTest::SetUp();
        Input::Reset();
    }
    void TearDown() override {
        Input::Reset();
        SceneTest::TearDown();
    }
};

// The expected places follow one rule: the height is 1 / zScale, the ground distance is that
// height / tan(alpha), and beta turns the place about the vertical axis. For alpha 45, beta 0 and
// zScale 2 this gives height 0.5 and distance 0.5, hence (0, 0.5, -0.5).
TEST_F(CameraTest, FixedAnglesLookAtTheOriginFromTheirHeight) {
    struct Case {
        float alpha, beta, zScale;
        Vec3 expected;
    };
    // The ground distance at an elevation of 40 degrees, about 1.19; at beta 45 it is split evenly
    // between x and -z.
    const float r = 1 / std::tan(40 * 3.1415927f / 180);
    const Case cases[] = {
        {45, 0, 1, {0, 1, -1}},
        {45, 0, 2, {0, 0.5f, -0.5f}},
        {45, 90, 1, {1, 1, 0}},
        {40, 45, 1, {r * 0.70710678f, 1, -r * 0.70710678f}},
    };
    for (const Case& c : cases) {
        SceneObject* camera =
            SpawnJson(R"({"name": "Camera", "components": [{"type": "CalcCamParam",
            "fields": {"alpha": )" +
                      std::to_string(c.alpha) + R"(, "beta": )" + std::to_string(c.beta) +
                      R"(, "zScale": )" + std::to_string(c.zScale) + "}}]}");
        ASSERT_NE(camera, nullptr);
        RunFrames(1);
        engine::Transform* t = camera->transform();
        ExpectNear(t->position(), c.expected, "position");
        // From its place the camera must look along the negated position, which leads to the
        // origin.
        ExpectNear(Forward(t), (t->position() * -1.0f).Normalized(), "looks at the origin");
        // The camera's own x axis stays level. The direction check alone would let a tilted
        // picture pass.
        EXPECT_NEAR((t->worldRotation() * Vec3{1, 0, 0}).y, 0, 1e-5f) << "no roll";
    }
    // No place for a flat elevation or a zero zoom: the camera stays.
    for (const char* fields : {R"({"alpha": 0})", R"({"zScale": 0})"}) {
        SceneObject* camera = SpawnJson(std::string(R"({"name": "Camera", "transform":
            {"position": [3, 4, 5]}, "components": [{"type": "CalcCamParam", "fields": )") +
                                        fields + "}]}");
        RunFrames(1);
        // Compared exactly, because the position must stay as it was, not merely end up close.
        EXPECT_EQ(camera->transform()->position(), (Vec3{3, 4, 5})) << fields;
    }
}

// The offset is the target's place minus the follower's: (1, 0, 1) - (1, 5, -4) = (0, -5, 5).
// Later the follower sits at target minus offset: (10, 2, 3) - (0, -5, 5) = (10, 7, -2).
TEST_F(CameraTest, TheFollowerKeepsItsStartingOffset) {
    SceneObject* rig = SpawnJson(R"({"name": "Rig", "children": [
        {"name": "Hero", "transform": {"position": [1, 0, 1]}},
        {"name": "Cam", "transform": {"position": [1, 5, -4]},
         "components": [{"type": "CameraFollow", "fields": {"target": {"$object": "Hero"}}}]}]})");
    ASSERT_NE(rig, nullptr);
    // The offset is taken during this frame, so it has to run before the hero moves.
    RunFrames(1);
    auto* follow = rig->FindChild("Cam")->GetComponent<CameraFollow>();
    EXPECT_EQ(follow->offset, (Vec3{0, -5, 5}));
    rig->FindChild("Hero")->transform()->SetPosition({10, 2, 3});
    RunFrames(1);
    EXPECT_EQ(rig->FindChild("Cam")->transform()->position(), (Vec3{10, 7, -2}));
    engine::DestroyImmediate(rig->FindChild("Hero"));
    RunFrames(1);  // a gone target leaves the follower where it is
    EXPECT_EQ(rig->FindChild("Cam")->transform()->position(), (Vec3{10, 7, -2}));
}

// Two CameraMove components on one object drive a perspective and an orthographic camera from the
// same input. The steps build on each other: wheel, turning, then keys relative to the turned
// view.
TEST_F(CameraTest, TheFreeCameraFollowsMouseAndKeys) {
    SceneObject* rig = SpawnJson(R"({"name": "Rig", "components": [{"type": "EventSystem"}],
        "children": [
          {"name": "Eye", "components": [{"type": "Camera"}]},
          {"name": "Flat", "components": [{"type": "Camera"}]},
          {"name": "Mover", "components": [
            {"type": "CameraMove", "fields": {"targetCam": {"$object": "Eye"}}},
            {"type": "CameraMove", "fields": {"targetCam": {"$object": "Flat"},
                                              "sensitivetyMouseWheel": 4}}]}]})");
    ASSERT_NE(rig, nullptr);
    auto* eye = rig->FindChild("Eye")->GetComponent<engine::Camera>();
    auto* flat = rig->FindChild("Flat")->GetComponent<engine::Camera>();
    flat->orthographic = true;
    RunFrames(1);

    // A wheel step of 1.5 takes 15 degrees off the perspective view, from 60 to 45. The
    // orthographic camera has a sensitivity of 4, so its size drops by 4 * 1.5 = 6.
    Input::Scroll({0, 0}, {0, 1.5f});
    RunFrames(1);
    EXPECT_FLOAT_EQ(eye->fieldOfView, 45) << "the wheel narrows a perspective view";
    EXPECT_FLOAT_EQ(flat->orthographicSize, -1) << "and shrinks an orthographic one";
    EXPECT_FLOAT_EQ(flat->fieldOfView, 60);
    RunFrames(1);
    EXPECT_FLOAT_EQ(eye->fieldOfView, 45) << "the wheel counts in its own frame only";

    // Gives the pointer a known starting place, so that the following moves have known
    // differences.
    Input::MovePointer({100, 100});
    RunFrames(1);
    Input::MovePointer({110, 105});  // no right button: no turn
    RunFrames(1);
    engine::Transform* t = eye->transform();
    EXPECT_EQ(t->localEulerAngles(), (Vec3{}));

    // From (110, 105) to (120, 110) the pointer moves by (10, 5). That turns the camera by -2 * 5
    // = -10 about x, read back as 350, and by 2 * 10 = 20 about y.
    Input::PressMouseButton(1);
    Input::MovePointer({120, 110});
    RunFrames(1);
    ExpectNear(t->localEulerAngles(), {350, 20, 0}, "turned by (-2 Y, 2 X)");
    // The pointer stays in place while the button is released, so the rotation is settled before
    // the axes are read.
    Input::MovePointer({120, 110});
    Input::ReleaseMouseButton(1);
    RunFrames(1);

    // The axes are taken after the turn. Expecting movement along them tells the camera's own
    // directions from the world's.
    const Vec3 right = t->worldRotation() * Vec3{1, 0, 0};
    const Vec3 up = t->worldRotation() * Vec3{0, 1, 0};
    Input::PressKey("d");
    // Each frame with the key held moves the camera by 0.1, so three frames give 0.3.
    RunFrames(3);
    ExpectNear(t->position(), right * 0.3f, "d moves along the camera's own x");
    Input::ReleaseKey("d");
    Input::PressKey("s");
    RunFrames(1);
    ExpectNear(t->position(), right * 0.3f - up * 0.1f, "s moves down its own y");
}

// Only "Main" has both the MainCamera tag and a Camera: "Other" lacks the tag and "Level" the
// component. The manager is given no camera, so it has to pick the right one itself.
TEST_F(CameraTest, GroundAxesOfTheMainCamera) {
    SceneObject* rig = SpawnJson(R"({"name": "Rig", "children": [
        {"name": "Other", "components": [{"type": "Camera"}]},
        {"name": "Main", "tag": "MainCamera", "transform": {"rotation": [30, 45, 0]},
         "components": [{"type": "Camera"}]},
        {"name": "Level", "tag": "MainCamera", "transform": {"rotation": [0, 90, 0]}}]})");
    ASSERT_NE(rig, nullptr);
    SceneObject* managerObject = SceneObject::Create("Cameras");
    auto* manager = managerObject->AddComponent<CameraManager>();
    const float h = 0.70710678f;
    // With a pitch of 30 and a yaw of 45 the right axis is already level. The up axis is about
    // (0.35, 0.87, 0.35); dropping y and scaling to length 1 gives (h, 0, h).
    ExpectNear(manager->FixedX(), {h, 0, -h}, "right on the ground");
    ExpectNear(manager->FixedY(), {h, 0, h}, "up on the ground");
    EXPECT_EQ(manager->mainCam.Get(), rig->FindChild("Main")->GetComponent<engine::Camera>());

    // A camera looking straight ahead has nothing of its up direction on the ground.
    SceneObject* level = SpawnJson(R"({"name": "Level", "components": [{"type": "Camera"},
        {"type": "CameraManager", "fields": {"mainCam": {"$object": ""}}}],
        "transform": {"rotation": [0, 90, 0]}})");
    auto* levelManager = level->GetComponent<CameraManager>();
    ExpectNear(levelManager->FixedX(), {0, 0, -1}, "right of a camera facing +x");
    // The up axis (0, 1, 0) leaves nothing once y is dropped. The result must be a plain zero
    // vector, with no division by its length.
    EXPECT_EQ(levelManager->FixedY(), (Vec3{}));
}

// Two clips: "rise" moves x from 0 to 2 over its 2 seconds, "lift" holds y at 3.
class ShakeTest : public CameraTest {
  protected:
    // The bundle has to be open before Spawn, because the Shaker prefab comes from it and names
    // ShakeRig as the template for its shakes.
    void SetUp() override {
        CameraTest::SetUp();
        OpenBundle({
            {"rise.anim", R"({"curves": [{"property": "position.x", "keys": [[0, 0], [2, 2]]}]})"},
            {"lift.anim", R"({"length": 0.5, "curves": [{"property": "position.y",
                              "keys": [[0, 3], [0.5, 3]]}]})"},
            {"shakes.controller", R"({"clips": ["rise.anim", "lift.anim"]})"},
            {"ShakeRig.prefab", R"({"name": "ShakeRig", "components": [{"type": "AnimationPlayer",
                "fields": {"controller": {"$asset": {"name": "shakes.controller"}}}}]})"},
            {"Shaker.prefab", R"({"name": "Shaker", "components": [{"type": "CameraShake",
                "fields": {"camerTrans": {"$object": "Cam"},
                           "animatorObj": {"$asset": {"name": "ShakeRig", "type": "template"}}}}],
                "children": [{"name": "Cam"}]})"},
        });
        shaker_ = Spawn("Shaker");
        ASSERT_NE(shaker_, nullptr);
        shake_ = shaker_->GetComponent<CameraShake>();
        camera_ = shaker_->FindChild("Cam")->transform();
    }

    SceneObject* shaker_ = nullptr;
    CameraShake* shake_ = nullptr;
    engine::Transform* camera_ = nullptr;
};

// The arguments are a clip number counted from 1, an amplitude in ten-thousandths and a duration
// in milliseconds. Here clip 1, "rise", plays at full size, squeezed from 2 seconds into half a
// second.
TEST_F(ShakeTest, HalfASecondPlaysTheWholeClipUnscaled) {
    Shake* shake = shake_->PlayHitShakeAnim(1, 10000, 500);
    ASSERT_NE(shake, nullptr);
    // A Ref becomes null when its object is destroyed, which is how the end of the shake is
    // noticed. The raw Shake pointer must not be used after that.
    engine::Ref<SceneObject> instance(shake->sceneObject());
    EXPECT_EQ(instance->parent(), shaker_);
    EXPECT_EQ(shake_->shakeType, (std::vector<int>{1}));
    std::vector<float> xs;
    // The limit of 40 frames makes a shake that never ends fail the check below instead of hanging
    // the test.
    for (int frame = 0; frame < 40 && instance.Get() != nullptr; ++frame) {
        RunFrames(1);
        xs.push_back(camera_->localPosition().x);
    }
    EXPECT_EQ(instance.Get(), nullptr) << "the instance goes when the clip has played";
    // The 2 s clip over 0.5 s: 4/60 of clip time per frame, sampled before each step, so
    // 30 frames (one more when the sum of the steps falls short of 2 by rounding).
    ASSERT_GE(xs.size(), 30u);
    ASSERT_LE(xs.size(), 31u);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        // Frame 15, for example, expects 15 * 4 / 60 = 1, half of the rise; the cap of 2 covers a
        // possible extra frame at the end.
        EXPECT_NEAR(xs[k], std::min(2.0f, static_cast<float>(k) * 4 / 60), 1e-4f) << "frame " << k;
    }
    EXPECT_TRUE(shake_->shakeType.empty());
    RunFrames(2);
    EXPECT_EQ(camera_->localPosition().x, xs.back()) << "the camera keeps its last offset";
}

TEST_F(ShakeTest, ShakesAddUpWhileTheyRun) {
    // The 2 second clip played in 1 second advances 2 / 60 of clip time per frame, and x grows by
    // the same amount.
    shake_->PlayHitShakeAnim(1, 10000, 1000);
    shake_->PlayHitShakeAnim(2, 5000, 100);  // half of y = 3, for 6 frames
    RunFrames(1);
    ExpectNear(camera_->localPosition(), {0, 1.5f, 0}, "both in the first frame");
    RunFrames(1);
    ExpectNear(camera_->localPosition(), {2.0f / 60, 1.5f, 0}, "both in the second");
    RunFrames(6);
    // This is the eighth frame, and sampling comes before the step, so x is 7 * 2 / 60. The y
    // offset returns to 0 because the sum is rebuilt from the shakes still running.
    ExpectNear(camera_->localPosition(), {14.0f / 60, 0, 0}, "the rise alone once lift ended");
    EXPECT_EQ(shake_->shakeType, (std::vector<int>{1}));
}

// A message carries clip number, amplitude and duration as one comma-separated text. Wrong counts,
// a word, a trailing unit or no text at all must each give one warning and start nothing.
TEST_F(ShakeTest, NamedMessagesStartShakes) {
    std::vector<std::string> warnings;
    // The lambda captures nothing, so it can serve as a plain function pointer; the vector reaches
    // it through the user pointer.
    engine::log::SetSink(
        [](engine::log::Level, std::string_view text, void* user) {
            static_cast<std::vector<std::string>*>(user)->emplace_back(text);
        },
        &warnings);
    for (const char* bad : {"1", "1,10000", "1,10000,500,2", "one,10000,500", "1,10000,500ms"}) {
        shaker_->SendNamedMessage("PlayHitShakeAnim", bad);
    }
    shaker_->SendNamedMessage("PlayHitShakeAnim", std::nullopt);
    shaker_->SendNamedMessage("PlayHitShakeAnim", "2,5000,100");
    RunFrames(1);
    // Detached before the local vector goes out of scope, since the sink still points to it.
    engine::log::SetSink(nullptr, nullptr);
    EXPECT_EQ(shake_->shakeType, (std::vector<int>{2})) << "only the well-formed message";
    // Five malformed texts and the message without a text, one line each; the valid message adds
    // none.
    EXPECT_EQ(warnings.size(), 6u);
    ExpectNear(camera_->localPosition(), {0, 1.5f, 0}, "lift at half amplitude");
}

TEST_F(ShakeTest, DegenerateShakesEndWithoutMovingTheCamera) {
    // No duration: the clip plays in one frame.
    engine::Ref<SceneObject> quick(shake_->PlayHitShakeAnim(1, 20000, 0)->sceneObject());
    RunFrames(1);
    EXPECT_EQ(quick.Get(), nullptr);
    EXPECT_NEAR(camera_->localPosition().x, 0, 1e-6f) << "sampled at the start";
    // A clip number the template does not have ends the shake at once.
    for (int type : {0, 3}) {
        // 0 and 3 lie just outside the two clips. A shake object is still returned, and it is gone
        // after the first frame.
        engine::Ref<SceneObject> missing(shake_->PlayHitShakeAnim(type, 10000, 500)->sceneObject());
        RunFrames(1);
        EXPECT_EQ(missing.Get(), nullptr) << type;
    }
    EXPECT_TRUE(shake_->shakeType.empty());
    shake_->animatorObj = nullptr;
    // Without a template there is nothing to play, so the call returns null and leaves no entry in
    // shakeType.
    EXPECT_EQ(shake_->PlayHitShakeAnim(1, 10000, 500), nullptr);
    EXPECT_TRUE(shake_->shakeType.empty());
}

}  // namespace
