/*
 * Checks easing curves, tweens, the operations on a target's tweens and the TweenComponent that
 * creates tweens from serialized settings. Tweens advance with the application's frames at 1/60 s
 * each, so the tests run a number of frames and compare the animated value with one worked out by
 * hand, mostly with linear easing. The tests hold a tween through a shared pointer, which lets
 * them question it after it was killed. Active tweens are shared state that Application::Reset
 * clears.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Transform.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenComponent.h"
#include "engine/tween/TweenTargets.h"
#include "engine/ui/Image.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "unit/engine/core/Support.h"

namespace engine::testing {
namespace {

// A component with a serialized colour, as graphics have.
class Swatch : public Component {
    CORVANE_COMPONENT("Swatch")
  public:
    Color color{1, 1, 1, 1};
};
// The initialiser runs before main and registers the component; nothing reads the constant itself,
// hence maybe_unused. The field is an array of four numbers in the order r, g, b, a, and the
// setter expects all four to be present.
[[maybe_unused]] const bool kSwatch = ComponentRegistry::Register<Swatch>({Field<Swatch>(
    "color",
    [](const Swatch& s) {
        return nlohmann::json::array({s.color.r, s.color.g, s.color.b, s.color.a});
    },
    [](Swatch& s, const nlohmann::json& v) {
        s.color = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
    })});

TEST(Ease, EveryCurveRunsFromZeroToOneWithItsShape) {
    // Walks the enum by number, so its values have to run from 0 to kEaseCount - 1 without gaps.
    for (int i = 0; i < kEaseCount; ++i) {
        const auto ease = static_cast<Ease>(i);
        SCOPED_TRACE(std::string(EaseName(ease)));
        EXPECT_EQ(Evaluate(ease, 0), 0);
        EXPECT_EQ(Evaluate(ease, 1), 1);
        EXPECT_EQ(Evaluate(ease, -3), 0);  // clamped
        EXPECT_EQ(Evaluate(ease, 7), 1);
        // Names convert both ways, so a curve that shares or lacks a name fails here.
        EXPECT_EQ(EaseFromName(EaseName(ease)), ease);
    }
    struct Case {
        Ease ease;
        float t, want;
    };
    // Values follow from the curve formulas: OutQuad at 0.5 is 1 - 0.5 * 0.5 = 0.75, InExpo at 0.5
    // is 2^-5 = 1/32, and OutSine at 1/3 is the sine of 30 degrees. The Back curves leave the
    // range 0..1 on purpose, so callers cannot rely on an eased value staying inside it.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},         {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},       {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},   {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},     {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::OutSine, 1 / 3.0f, 0.5f},    {Ease::InExpo, 0.5f, 1 / 32.0f},
        {Ease::OutBounce, 0.5f, 0.765625f}, {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f},  {Ease::InOutQuint, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Evaluate(c.ease, c.t), c.want, 1e-5) << EaseName(c.ease) << " at " << c.t;
    }
    // Names are matched with their case, and an unknown one gives an empty result.
    EXPECT_FALSE(EaseFromName("outquad"));
}

class TweenTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        object = SceneObject::Create("Mover");
        t = object->transform();
    }
    // The x of the object's position, after `n` frames.
    float XAfter(int n) {
        Frames(n);
        return t->position().x;
    }

    // Owned by the scene. Neither pointer may be used once the object is destroyed or the
    // application is reset.
    SceneObject* object = nullptr;
    Transform* t = nullptr;
};

TEST_F(TweenTest, AMoveFollowsGameTimeAndCompletesOnceAtItsEnd) {
    int completed = 0;
    // 60 units in one second make one unit a frame, so x equals the number of frames run.
    auto tween = TweenMove(*t, {60, 0, 0}, 1);
    tween->SetEase(Ease::Linear).OnComplete([&] { ++completed; });
    // Each frame steps it by 1/60 s: 30 frames is half way.
    EXPECT_NEAR(XAfter(30), 30, 1e-3);
    EXPECT_TRUE(tween->isPlaying());
    EXPECT_NEAR(XAfter(30), 60, 1e-4);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(tween->isComplete());
    EXPECT_FALSE(tween->active());  // auto-killed
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    XAfter(10);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(tween->Restart());  // a killed tween is inert
}

TEST_F(TweenTest, TheStartValueIsReadWhenTheDelayHasPassed) {
    auto tween = TweenLocalMove(*t, {10, 0, 0}, 0.5f);
    tween->SetEase(Ease::Linear).SetDelay(0.5f);
    // The delay of 0.5 s is 30 frames, split into 16 and 14 so that the object can be moved in the
    // middle of it.
    EXPECT_EQ(XAfter(16), 0);
    t->SetLocalPosition({-20, 0, 0});  // moved while the tween waits
    Frames(14);
    EXPECT_EQ(t->localPosition().x, -20);
    // The start was read as -20 and not as 0, so 15 of the 30 frames cover 15 of the 30 units. A
    // start read at creation would give 5 here.
    EXPECT_NEAR(XAfter(15), -5, 1e-3);  // half way from -20 to 10
    EXPECT_EQ(XAfter(15), 10);
}

TEST_F(TweenTest, LoopsRestartGoBackAndForthOrAddUp) {
    struct Case {
        LoopType type;
        int loops;
        float midSecondLoop, end;
    };
    const Case cases[] = {
        {LoopType::Restart, 2, 5, 10},
        {LoopType::Yoyo, 2, 5, 0},
        {LoopType::Yoyo, 3, 5, 10},
        {LoopType::Incremental, 3, 15, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.loops);
        // A tween starts from where its target stands, so the previous case's end position has to
        // be cleared.
        t->SetPosition({});
        int completed = 0;
        auto tween = TweenMove(*t, {10, 0, 0}, 0.5f);
        tween->SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] { ++completed; });
        // A loop takes 30 frames, so frame 45 is half way through the second. Restart runs 0 to 10
        // again and Yoyo runs 10 to 0, both at 5; Incremental goes on from 10 and is at 15.
        EXPECT_NEAR(XAfter(45), c.midSecondLoop, 1e-3);  // 0.75 s
        EXPECT_EQ(tween->completedLoops(), 1);
        // Far more frames than the remaining loops need, which also shows that the end value holds
        // and the callback does not fire again.
        Frames(60 * c.loops);
        EXPECT_NEAR(t->position().x, c.end, 1e-3);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(TweenTest, EndlessLoopsNeverComplete) {
    int completed = 0;
    auto tween = TweenMove(*t, {10, 0, 0}, 0.25f);
    tween->SetLoops(-1, LoopType::Yoyo).OnComplete([&] { ++completed; });
    // Ten seconds, or 40 loops of 0.25 s.
    Frames(600);
    EXPECT_TRUE(tween->isPlaying());
    // Without a last loop there is no end to jump to, so the call is refused and the tween keeps
    // running.
    EXPECT_FALSE(tween->Complete());
    EXPECT_TRUE(tween->Kill(true));  // completing an endless tween just kills it
    EXPECT_EQ(completed, 0);
}

TEST_F(TweenTest, ControlOperationsMoveThePlayhead) {
    int completed = 0, killed = 0;
    auto tween = TweenMove(*t, {60, 0, 0}, 1);
    // Without auto-kill the tween survives its completion, which the rewinds and the restart
    // further down depend on.
    tween->SetEase(Ease::Linear).SetDelay(0.5f).SetAutoKill(false);
    tween->OnComplete([&] { ++completed; }).OnKill([&] { ++killed; });

    EXPECT_TRUE(tween->Goto(0.5f));  // skips the delay; paused there
    EXPECT_NEAR(t->position().x, 30, 1e-4);
    EXPECT_FALSE(tween->isPlaying());
    EXPECT_NEAR(XAfter(10), 30, 1e-4);

    EXPECT_TRUE(tween->Play());
    EXPECT_NEAR(XAfter(6), 36, 1e-3);
    EXPECT_TRUE(tween->Pause());
    // The operations return whether they changed anything, so pausing a paused tween gives false.
    EXPECT_FALSE(tween->Pause());
    EXPECT_TRUE(tween->TogglePause());
    EXPECT_TRUE(tween->isPlaying());

    // Flipped, it plays back to the start and stops there without completing.
    EXPECT_TRUE(tween->Flip());
    // From 36, thirty frames backwards lead to 6. The next thirty need only six to reach 0, and
    // the rest have no effect.
    EXPECT_NEAR(XAfter(30), 6, 1e-3);
    EXPECT_NEAR(XAfter(30), 0, 1e-4);
    EXPECT_FALSE(tween->isPlaying());
    EXPECT_FALSE(tween->Play());  // nothing left backwards
    EXPECT_EQ(completed, 0);

    // Goes to the end value even though the tween was flipped and stands at its start.
    EXPECT_TRUE(tween->Complete());
    EXPECT_EQ(t->position().x, 60);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(tween->active());  // auto-kill is off
    EXPECT_FALSE(tween->Complete());

    // Smooth rewind plays back from the end; rewind jumps.
    EXPECT_TRUE(tween->SmoothRewind());
    EXPECT_NEAR(XAfter(30), 30, 1e-3);
    EXPECT_TRUE(tween->Rewind());
    EXPECT_EQ(t->position().x, 0);
    EXPECT_FALSE(tween->isPlaying());

    // Restart plays from the start, delay included.
    EXPECT_TRUE(tween->Restart());
    // The 30 frames of delay pass first and leave x at 0; the next 30 cover half the way.
    EXPECT_EQ(XAfter(30), 0);
    EXPECT_NEAR(XAfter(30), 30, 1e-3);
    EXPECT_TRUE(tween->Goto(5));  // past the end: completes
    EXPECT_EQ(completed, 2);

    EXPECT_TRUE(tween->Kill());
    EXPECT_EQ(killed, 1);
    for (bool changed :
         {tween->Play(), tween->Pause(), tween->Rewind(), tween->Restart(), tween->SmoothRewind(),
          tween->Complete(), tween->Goto(0.2f), tween->Flip(), tween->Kill()}) {
        EXPECT_FALSE(changed);
    }
    EXPECT_EQ(killed, 1);
}

TEST_F(TweenTest, RotationsTurnTheShortWayUnlessRelative) {
    t->SetLocalEulerAngles({0, 0, 350});
    auto tween = TweenLocalRotate(*t, {0, 0, 10}, 1);
    tween->SetEase(Ease::Linear);
    Frames(30);
    // From 350 to 10 the short way is 20 degrees forward, through 360 to 370, so half way is 360.
    EXPECT_NEAR(t->localEulerAngles().z, 360, 1e-3);  // on through 360, not back through 180
    Frames(30);
    EXPECT_EQ(t->localEulerAngles().z, 10);  // the end asked for, not 370

    auto spin = TweenLocalRotate(*t, {0, 0, 360}, 1);
    // A relative 360 is added to the start: from 10 to 370, with 190 half way. Taken as a target
    // angle, 360 would be only 10 degrees back from 10. The angle is not wrapped afterwards and
    // stays at 370.
    spin->SetEase(Ease::Linear).SetRelative();
    Frames(30);
    EXPECT_NEAR(t->localEulerAngles().z, 190, 1e-3);
    Frames(30);
    EXPECT_NEAR(t->localEulerAngles().z, 370, 1e-3);
}

TEST_F(TweenTest, ADestroyedTargetKillsItsTweensWithoutCompleting) {
    int completed = 0, killed = 0;
    auto tween = TweenScale(*t, {2, 2, 2}, 1);
    tween->OnComplete([&] { ++completed; }).OnKill([&] { ++killed; });
    Frames(10);
    Destroy(object);
    // Longer than the whole tween, so one that had survived its target would have completed by
    // now.
    Frames(100);
    EXPECT_FALSE(tween->active());
    EXPECT_EQ(tween->target(), nullptr);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(killed, 1);
    EXPECT_FALSE(tween->Goto(0.5f));
}

TEST_F(TweenTest, TargetOperationsReachOnlyTheTweensOfThatTarget) {
    SceneObject* other = SceneObject::Create("Other");
    auto a = TweenMove(*t, {10, 0, 0}, 1);
    auto b = TweenScale(*t, {2, 2, 2}, 1);
    auto c = TweenMove(*other->transform(), {10, 0, 0}, 1);
    EXPECT_EQ(Tweens::Of(t).size(), 2u);
    // The result is the number of tweens changed, here the move and the scale, and not the other
    // object's.
    EXPECT_EQ(Tweens::Pause(t), 2);
    EXPECT_EQ(Tweens::Pause(t), 0);  // already paused
    EXPECT_TRUE(c->isPlaying());
    // Jumping to the end completes both although they are paused, and auto-kill then removes them.
    EXPECT_EQ(Tweens::Goto(t, 1), 2);
    EXPECT_EQ(t->position().x, 10);
    EXPECT_EQ(Tweens::Kill(other->transform()), 1);
    EXPECT_FALSE(c->active());
    EXPECT_EQ(Tweens::ActiveCount(), 0u);  // a and b completed at the Goto
    auto d = TweenMove(*t, {0, 0, 0}, 1);
    // A null target stands for all targets. The count is 1 because d is the only tween left.
    EXPECT_EQ(Tweens::Kill(nullptr), 1);  // every tween
    EXPECT_FALSE(d->active());
}

TEST_F(TweenTest, CallbacksMayRestartMakeOrKillTweensAndTheirErrorsAreLogged) {
    // A completion callback restarting its own tween keeps it alive despite auto-kill.
    int rounds = 0;
    std::shared_ptr<Tween> loop = TweenMove(*t, {10, 0, 0}, 0.25f);
    // Captures the shared pointer by reference. A copy would make the tween own itself through its
    // callback and keep it from being freed.
    loop->OnComplete([&] {
        if (++rounds < 3) {
            // The first two completions restart the tween and the third lets it end: three rounds
            // of 15 frames, well within the 100 run below.
            loop->Restart();
        }
    });
    // A chain: each completion starts the next tween from where the last one ended.
    SceneObject* other = SceneObject::Create("Other");
    Transform* o = other->transform();
    // The returned pointer is dropped, since an active tween is kept alive without it. The
    // transform pointer is captured by value because the callback also uses it for the next tween.
    TweenMove(*o, {5, 0, 0}, 0.25f)->SetEase(Ease::Linear).OnComplete([o] {
        TweenMove(*o, {5, 5, 0}, 0.25f)->SetEase(Ease::Linear).OnComplete([] {
            throw std::runtime_error("boom");
        });
    });
    Frames(100);
    EXPECT_EQ(rounds, 3);
    EXPECT_FALSE(loop->active());
    EXPECT_EQ(o->position(), (Vec3{5, 5, 0}));
    EXPECT_TRUE(Logged(log::Level::Error, "tween completion callback failed: boom"));
    // The tween whose callback threw was still removed; an exception is logged and does not stop
    // the others.
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    loop.reset();  // the callback holds no tween of its own
}

TEST_F(TweenTest, ColourAndFadeReachAComponentsColourAndLayoutTweensItsRectangle) {
    auto* swatch = object->AddComponent<Swatch>();
    TweenColor(*swatch, {0, 0.5f, 1, 1}, 1)->SetEase(Ease::Linear);
    Frames(30);
    // Half way from white to {0, 0.5, 1}: 0.5, 0.75 and an unchanged 1.
    EXPECT_NEAR(swatch->color.r, 0.5f, 1e-3);
    EXPECT_NEAR(swatch->color.g, 0.75f, 1e-3);
    EXPECT_NEAR(swatch->color.b, 1, 1e-3);
    Frames(30);
    TweenFade(*swatch, 0, 0.5f)->SetEase(Ease::Linear);
    Frames(15);
    EXPECT_NEAR(swatch->color.a, 0.5f, 1e-3);
    EXPECT_NEAR(swatch->color.g, 0.5f, 1e-3);  // fading keeps the colour
    EXPECT_EQ(TweenFade(*t, 0, 1), nullptr);   // a transform has no colour

    // A UI image through its own colour (marked for redrawing); an interaction group's
    // alpha.
    SceneObject* icon = SceneObject::Create("Icon");
    auto* image = icon->AddComponent<Image>();
    auto* group = icon->AddComponent<InteractionGroup>();
    // Cleared first, so a dirty flag after the frames can only come from what happens during them.
    image->ClearDirty();
    TweenColor(*image, {1, 0, 0, 0.5f}, 0.5f);
    TweenFade(*group, 0.25f, 0.5f);
    // The full 0.5 s, so the end values are reached whatever the default curve is.
    Frames(30);
    EXPECT_EQ(image->color(), (Color{1, 0, 0, 0.5f}));
    EXPECT_TRUE(image->dirty());
    EXPECT_EQ(group->alpha, 0.25f);

    SceneObject* ui = SceneObject::Create("Panel");
    auto* rect = ui->AddComponent<LayoutRect>();
    rect->SetSizeDelta({100, 100});
    // Two tweens on one rectangle run side by side, since each animates a property of its own.
    TweenAnchorMove(*rect, {40, -20}, 0.5f)->SetEase(Ease::Linear);
    TweenSize(*rect, {200, 50}, 0.5f)->SetEase(Ease::Linear);
    Frames(30);
    EXPECT_EQ(rect->anchoredPosition(), (Vec2{40, -20}));
    EXPECT_EQ(rect->sizeDelta(), (Vec2{200, 50}));
}

TEST_F(TweenTest, ATweenComponentPlaysItsSettingsOnStartAndAnswersTheOperations) {
    auto* comp = static_cast<TweenComponent*>(
        object->AddComponent("TweenComponent", nlohmann::json{{"kind", "localMove"},
                                                              {"to", {12, 0, 0}},
                                                              {"duration", 0.5},
                                                              {"ease", "Linear"},
                                                              {"loops", 2},
                                                              {"loopType", "Yoyo"},
                                                              {"autoKill", false}}));
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(ComponentRegistry::ReadFields(*comp)["to"], nlohmann::json({12, 0, 0}));
    Frames(1);  // start hook: the tween is made and steps from the next frame
    ASSERT_NE(comp->tween(), nullptr);
    // Half of the first loop of 30 frames, hence 6 of 12 units.
    Frames(15);
    EXPECT_NEAR(t->localPosition().x, 6, 1e-3);
    EXPECT_EQ(Tweens::Pause(comp), 1);     // the component's operations reach its tween
    // 0.75 s is half way through the second loop, on the way back, so x is 6 again.
    EXPECT_EQ(Tweens::Goto(t, 0.75f), 1);  // and so do the animated transform's
    EXPECT_NEAR(t->localPosition().x, 6, 1e-3);
    EXPECT_EQ(Tweens::Complete(comp), 1);
    EXPECT_EQ(t->localPosition().x, 0);  // a yoyo of two loops ends where it began

    // A fade of a coloured component; a kind the object cannot take warns and makes none.
    object->AddComponent<Swatch>();
    comp->kind = TweenComponent::Kind::Fade;
    comp->to = {0.5f, 0, 0, 0};
    ASSERT_NE(comp->Play(), nullptr);
    comp->kind = TweenComponent::Kind::Size;
    // The object has no layout rectangle to resize, so Play gives null and the warning tells why.
    EXPECT_EQ(comp->Play(), nullptr);
    EXPECT_TRUE(Logged(log::Level::Warning, "nothing a size tween animates"));
    // Destroying the component kills its tween.
    comp->kind = TweenComponent::Kind::Scale;
    // Held by the test, so the tween can still be asked after the component is gone.
    auto tween = comp->Play();
    DestroyImmediate(comp);
    EXPECT_FALSE(tween->active());
}

TEST_F(TweenTest, TweenComponentFieldsRefuseBadValuesByName) {
    struct Case {
        const char* field;
        nlohmann::json value;
    };
    // Unknown names, too many numbers, a text among numbers, a negative duration, and a delay that
    // is finite as a double but too large for a float.
    const Case cases[] = {
        {"kind", "wobble"}, {"to", {1, 2, 3, 4, 5}}, {"to", {1, "x"}},         {"duration", -1},
        {"delay", 1e300},   {"ease", "Fast"},        {"loopType", "Pingpong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Drops the log of the previous case, so that a warning found below belongs to this one.
        lines_.clear();
        auto* comp = static_cast<TweenComponent*>(SceneObject::Create("T")->AddComponent(
            "TweenComponent", nlohmann::json{{c.field, c.value}}));
        ASSERT_NE(comp, nullptr);
        EXPECT_TRUE(Logged(log::Level::Warning, std::string("TweenComponent.") + c.field));
        // A refused value does not stop the component from being made; the field keeps its
        // default.
        EXPECT_EQ(comp->kind, TweenComponent::Kind::LocalMove);
        EXPECT_EQ(comp->duration, 1);
        EXPECT_EQ(comp->ease, Ease::OutQuad);
    }
}

TEST_F(TweenTest, AResetDropsEveryTweenWithoutCallbacks) {
    int calls = 0;
    TweenMove(*t, {1, 0, 0}, 1)->OnComplete([&] { ++calls; }).OnKill([&] { ++calls; });
    Frames(2);
    // Unlike destroying a target, a reset does not call the kill callbacks. It also takes the
    // scene with it, so the fixture's object and transform are not used after this point.
    Application::Reset();
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    EXPECT_EQ(calls, 0);
    // Tweens made after the reset step again.
    SceneObject* fresh = SceneObject::Create("Fresh");
    auto tween = TweenMove(*fresh->transform(), {1, 0, 0}, 0.1f);
    // The tween needs 6 frames; the others leave room for it to be removed.
    Frames(10);
    EXPECT_FALSE(tween->active());
    EXPECT_EQ(fresh->transform()->position().x, 1);
}

}  // namespace
}  // namespace engine::testing
