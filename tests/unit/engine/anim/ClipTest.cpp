/*
 * Checks animation data from the bottom up: curves give a value at a time, clips parse curves and
 * events from JSON and pose a tree of scene objects, and controllers hold clips by name. The
 * parsers return null and fill an error string when they refuse input, so the tests look for a
 * telling fragment of that message. Sampling needs live scene objects and therefore uses the
 * engine fixture, while the other tests need only the data types. A small component with a
 * registered colour field stands in for animated component properties.
 */
#include <gtest/gtest.h>

#include "engine/anim/AnimationController.h"
#include "engine/anim/Curve.h"
#include "engine/anim/SampledClip.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Transform.h"
#include "unit/engine/core/Support.h"

namespace engine::testing {
namespace {

TEST(Curve, EvaluatesLinearAndHermiteSegmentsAndHoldsTheEnds) {
    const Curve linear = Curve::Linear({{1, 10}, {0, 0}, {2, 0}});  // unsorted on purpose
    // Slopes 0 at both keys: the smooth step 3s^2 - 2s^3.
    const Curve eased({{0, 0, 0, 0}, {1, 1, 0, 0}});
    struct Case {
        const Curve* curve;
        float t;
        float want;
    };
    // The keys of "linear" sort to (0, 0), (1, 10), (2, 0), so t = 1.25 is a quarter of the way
    // down from 10, giving 7.5. For "eased" at 0.25 the smooth step is 3 * 0.0625 - 2 * 0.015625 =
    // 0.15625. Times before the first key or after the last return that key's value.
    const Case cases[] = {
        {&linear, -1, 0}, {&linear, 0.5f, 5},        {&linear, 1, 10},     {&linear, 1.25f, 7.5f},
        {&linear, 9, 0},  {&eased, 0.25f, 0.15625f}, {&eased, 0.5f, 0.5f}, {&eased, 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.curve->Evaluate(c.t), c.want, 1e-5) << "t=" << c.t;
    }
    // A curve without keys has nothing to hold and evaluates to 0.
    EXPECT_EQ(Curve().Evaluate(1), 0);
}

TEST(SampledClip, MalformedClipsAreRefusedWithTheirFault) {
    struct Case {
        const char* json;
        const char* fault;
    };
    // Each JSON text has one fault, and the fragment beside it must appear in the error. The value
    // 1e300 is a valid double but too large for a float, so it counts as not finite.
    const Case cases[] = {
        {"[]", "not a JSON object"},
        {R"({"curves": [{"property": "position.w", "keys": [[0, 1]]}]})", "curve 0: \"property\""},
        {R"({"curves": [{"property": "tint.r", "keys": [[0, 1]]}]})", "curve 0: \"property\""},
        {R"({"curves": [{"property": "scale.x", "keys": []}]})", "non-empty"},
        {R"({"curves": [{"property": "scale.x", "keys": [[-1, 0]]}]})", "time not negative"},
        {R"({"curves": [{"property": "scale.x", "keys": [[0, 1e300]]}]})", "finite"},
        {R"({"curves": [{"property": "scale.x", "keys": [[0, 1, 2]]}]})", "[time, value]"},
        {R"({"curves": [{"property": "scale.x", "path": 3, "keys": [[0, 1]]}]})", "\"path\""},
        {R"({"events": [{"time": 1}]})", "event 0"},
        {R"({"events": [{"time": 1, "method": "M", "parameter": [1]}]})", "\"parameter\""},
        {R"({"length": -2})", "\"length\""},
        {R"({"loop": 1})", "\"loop\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        EXPECT_EQ(SampledClip::Parse(c.json, "a.anim", "", error), nullptr);
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

// A component with a serialized colour, as graphics have.
class Tinted : public Component {
    CORVANE_COMPONENT("Tinted")
  public:
    Color color{1, 1, 1, 1};
};
// Runs during static initialisation, so the type is registered before any test starts. The field
// name "color" is what the curve property "color.a" refers to.
[[maybe_unused]] const bool kTinted = ComponentRegistry::Register<Tinted>({Field<Tinted>(
    "color",
    [](const Tinted& t) {
        return nlohmann::json::array({t.color.r, t.color.g, t.color.b, t.color.a});
    },
    [](Tinted& t, const nlohmann::json& v) {
        // Replaces all four channels at once, so animating one channel depends on the other three
        // being passed back in unchanged. Indexing does not check the size; the array must hold
        // four numbers.
        t.color = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
    })});

class SampleTest : public EngineTest {};

TEST_F(SampleTest, SamplingPosesTheTreeAtATime) {
    std::string error;
    // No length is given, so it comes from the last key, at 1. The "Missing" path matches no
    // object and must not stop the other curves. The numeric event parameter 7 is kept as the text
    // "7".
    auto clip = SampledClip::Parse(R"({
        "curves": [
          {"property": "position.x", "keys": [[0, 0], [1, 4]]},
          {"property": "rotation.y", "keys": [[0, 0], [1, 90]]},
          {"path": "Arm/Hand", "property": "scale.z", "keys": [[0, 1], [1, 3]]},
          {"path": "Arm", "property": "color.a", "keys": [[0, 1], [1, 0]]},
          {"path": "Missing", "property": "position.y", "keys": [[0, 1]]}
        ],
        "events": [{"time": 0.5, "method": "Hit", "parameter": 7}]})",
                                   "fx/swing.anim", "b", error);
    ASSERT_NE(clip, nullptr) << error;
    EXPECT_EQ(clip->name(), "swing");
    EXPECT_FLOAT_EQ(clip->length(), 1);
    ASSERT_EQ(clip->events().size(), 1u);
    EXPECT_EQ(clip->events()[0].parameter, "7");

    auto* root = SceneObject::Create("root");
    auto* arm = SceneObject::Create("Arm", root);
    auto* tint = arm->AddComponent<Tinted>();
    auto* hand = SceneObject::Create("Hand", arm);
    // A quarter of the way along: 4 * 0.25 = 1, 90 * 0.25 = 22.5, 1 + 2 * 0.25 = 1.5 and 1 - 0.25
    // = 0.75.
    clip->Sample(root, 0.25f);
    Transform* t = root->transform();
    EXPECT_FLOAT_EQ(t->localPosition().x, 1);
    EXPECT_FLOAT_EQ(t->localEulerAngles().y, 22.5f);
    EXPECT_FLOAT_EQ(hand->transform()->localScale().z, 1.5f);
    EXPECT_FLOAT_EQ(tint->color.a, 0.75f);
    EXPECT_FLOAT_EQ(tint->color.r, 1);  // other channels kept
    clip->Sample(root, 5);              // clamped to the length
    EXPECT_FLOAT_EQ(t->localPosition().x, 4);
}

TEST(AnimationController, HoldsItsClipsByNameAndChecksTheDefault) {
    std::string error;
    auto a = SampledClip::Parse(R"({"length": 1})", "fx/a.anim", "", error);
    auto b = SampledClip::Parse(R"({"length": 2})", "fx/b.anim", "", error);
    // Stands in for the asset lookup; null means that no clip has that name.
    auto load = [&](const std::string& n) {
        return n == "a.anim" ? a : n == "b.anim" ? b : nullptr;
    };
    // Clips are listed by file name, but the default and Find use the clip's own name, here "b"
    // for "fx/b.anim".
    auto c = AnimationController::Parse(R"({"clips": ["a.anim", "b.anim"], "default": "b"})",
                                        "fx/c.controller", "", load, error);
    ASSERT_NE(c, nullptr) << error;
    EXPECT_EQ(c->clips().size(), 2u);
    EXPECT_EQ(c->Find("b"), b);
    EXPECT_EQ(c->defaultClip(), "b");
    EXPECT_EQ(c->Find("z"), nullptr);

    EXPECT_EQ(AnimationController::Parse(R"({"clips": ["z.anim"]})", "c", "", load, error),
              nullptr);
    EXPECT_NE(error.find("'z.anim'"), std::string::npos);
    // "b.anim" exists for the loader but is not in this controller's list, so it can't be the
    // default.
    EXPECT_EQ(AnimationController::Parse(R"({"clips": ["a.anim"], "default": "b"})", "c", "", load,
                                         error),
              nullptr);
    EXPECT_NE(error.find("default clip 'b'"), std::string::npos);
}

}  // namespace
}  // namespace engine::testing
