/*
 * Checks that ScreenBlurEffect answers a request by handing one blurred, down-sampled copy of the
 * next drawn frame to a callback, while the frame itself stays unchanged. SetUp draws a reference
 * picture before adding the effect; Expected rebuilds from it the copy the effect should produce,
 * and Receiver's callback stores what actually arrived. The tests compare the two after
 * EnableBlurRender and Draw, and also cover defaults, refused values, requests that must wait and
 * a device without effects.
 */
#include <gtest/gtest.h>

#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/physics/Camera.h"
#include "engine/render/Renderers.h"
#include "host/ui/ScreenBlurEffect.h"
#include "tests/unit/engine/render/RenderFixture.h"

namespace engine {
namespace {

// A camera with the blur effect looking at a few coloured quads, and a panel drawn over
// them, at 64 x 36 pixels.
class ScreenBlurEffectTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        SceneObject* o = SceneObject::Create("camera");
        o->transform()->SetPosition({0, 0, -10});
        Camera* camera = o->AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 18;
        camera->backgroundColor = {0, 0, 0.4f, 1};
        const struct {
            float x, y;
            Color color;
        } quads[] = {{-20, 5, {1, 0, 0, 1}}, {0, -6, {0, 1, 0, 1}}, {18, 8, {1, 1, 1, 1}}};
        for (const auto& q : quads) {
            SceneObject* qo = SceneObject::Create("quad");
            qo->transform()->SetPosition({q.x, q.y, 0});
            qo->transform()->SetLocalScale({12, 12, 1});
            qo->AddComponent<QuadRenderer>()->color = q.color;
        }
        MakeImage(MakeCanvas("ui")->sceneObject(), 40, 0, 24, 10, {1, 1, 0, 1});
        plain = Draw();  // before the effect exists
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to read a
        // null reference picture.
        ASSERT_NE(plain, nullptr);
        blur = o->AddComponent<ScreenBlurEffect>();
        // open and blur_mat must both be set for a request to be served;
        // RequestsStayPendingWhileTheyCannotBeServed clears them one at a time.
        blur->open = true;
        blur->blur_mat = std::make_shared<BlurMaterial>();
    }

    // A receiver that keeps a copy of what it was given and the target itself.
    ScreenBlurEffect::Callback Receiver() {
        return [this](const std::shared_ptr<RenderTarget>& target) {
            ++calls;
            given = target;
            ASSERT_NE(target, nullptr);
            // The pixels are copied during the call because the effect releases the target
            // afterwards; given alone would not do for a later comparison.
            kept = RenderTarget::Create(target->width(), target->height());
            kept->pixels() = target->pixels();
        };
    }
    // What the effect should hand over: the frame down-sampled, then blurred.
    std::shared_ptr<RenderTarget> Expected(int down, int iterations, float size, float spread) {
        // Integer division: 64 x 36 with a down-sample of 4 gives 16 x 9.
        auto t = RenderTarget::Create(plain->width() / down, plain->height() / down);
        Blit(*plain, *t);
        BlurMaterial m;
        for (int i = 1; i <= iterations; ++i) {
            // i counts from 1, so even the first round is widened by the spread: size 1.5 and
            // spread 0.5 give 2.25, then 3.
            m.SetFloat("_BlurSize", size * (spread * static_cast<float>(i) + 1));
            auto tmp = RenderTarget::Create(t->width(), t->height());
            // Pass 0 writes to tmp and pass 1 back to t, so t holds the result after each round;
            // with zero iterations it stays the plain down-sampled copy.
            m.Apply(*t, *tmp, 0);
            m.Apply(*tmp, *t, 1);
        }
        return t;
    }

    std::shared_ptr<RenderTarget> plain;
    ScreenBlurEffect* blur = nullptr;
    int calls = 0;
    std::shared_ptr<RenderTarget> given;
    std::shared_ptr<RenderTarget> kept;
};

TEST_F(ScreenBlurEffectTest, ARequestHandsTheNextFrameBlurredAndDownSampledOnce) {
    EXPECT_FALSE(blur->enabled()) << "idle until asked";
    EXPECT_TRUE(blur->is_support);
    // The field order is size, iterations, down-sample, spread, which differs from the parameter
    // order of Expected.
    BlurData data{1.5f, 2, 4, 0.5f};
    blur->EnableBlurRender(&data, Receiver());
    EXPECT_TRUE(blur->enabled());
    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(kept->width(), 16);
    EXPECT_EQ(kept->height(), 9);
    EXPECT_EQ(kept->pixels(), Expected(4, 2, 1.5f, 0.5f)->pixels());
    // Backs up the comparison above: if the blur passes did nothing, both pictures would equal the
    // unblurred copy. With zero iterations the size and spread arguments have no effect.
    EXPECT_NE(kept->pixels(), Expected(4, 0, 1, 1)->pixels()) << "blurred";
    // given still shares ownership here, so the release comes from the effect and not from the
    // last pointer going away.
    EXPECT_TRUE(given->released()) << "valid only during the call";
    EXPECT_EQ(frame->pixels(), plain->pixels()) << "the frame on screen is unchanged";
    EXPECT_FALSE(blur->enabled());
    EXPECT_FALSE(blur->render_blur_screenShot);
    EXPECT_FALSE(blur->blur_callback);
    EXPECT_EQ(blur->final_blur_rt, nullptr);
    Draw();
    EXPECT_EQ(calls, 1) << "one request, one copy";
}

TEST_F(ScreenBlurEffectTest, DefaultsAndZeroIterations) {
    // Without data: size 1, four iterations, down-sample 4, spread 1.
    BlurData other{3, 1, 2, 2};
    // Each of the four values differs from its default, so one left over from this request would
    // fail the checks below.
    blur->EnableBlurRender(&other, Receiver());
    blur->EnableBlurRender(nullptr, Receiver());  // replaces the first request
    EXPECT_EQ(blur->blur_size, 1);
    EXPECT_EQ(blur->blur_iteration, 4);
    EXPECT_EQ(blur->blur_down_sample, 4);
    EXPECT_EQ(blur->blur_spread, 1);
    Draw();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(kept->pixels(), Expected(4, 4, 1, 1)->pixels());

    // Zero iterations: the plain down-sampled copy.
    BlurData none{1, 0, 4, 1};
    blur->EnableBlurRender(&none, Receiver());
    Draw();
    ASSERT_EQ(calls, 2);
    EXPECT_EQ(kept->pixels(), Expected(4, 0, 1, 1)->pixels());
}

// A request that would divide the frame by zero or less is refused with an error and
// leaves a pending request as it was.
TEST_F(ScreenBlurEffectTest, ADownSampleBelowOneIsRefused) {
    std::vector<std::string> errors;
    log::SetSink(
        [](log::Level level, std::string_view text, void* user) {
            if (level == log::Level::Error) {
                static_cast<std::vector<std::string>*>(user)->emplace_back(text);
            }
        },
        &errors);
    BlurData zero{1, 2, 0, 1};
    blur->EnableBlurRender(&zero, Receiver());
    EXPECT_FALSE(blur->enabled());
    EXPECT_FALSE(blur->render_blur_screenShot);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("blur_down_sample must be at least 1, got 0"), std::string::npos);

    blur->EnableBlurRender(nullptr, Receiver());
    BlurData negative{1, 2, -3, 1};
    // FAIL runs if the refused request's callback has replaced the pending one; calls reaching 1
    // shows that the first Receiver was kept.
    blur->EnableBlurRender(&negative, [](const std::shared_ptr<RenderTarget>&) { FAIL(); });
    EXPECT_EQ(blur->blur_down_sample, 4) << "the pending request keeps its values";
    Draw();
    log::SetSink(nullptr, nullptr);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(kept->width(), 16);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(ScreenBlurEffectTest, RequestsStayPendingWhileTheyCannotBeServed) {
    // Each case undoes its own block, so the next one starts with a request held back by a single
    // cause.
    const struct {
        const char* what;
        std::function<void()> block, unblock;
    } cases[] = {
        {"closed", [&] { blur->open = false; }, [&] { blur->open = true; }},
        {"no material", [&] { blur->blur_mat = nullptr; },
         [&] { blur->blur_mat = std::make_shared<BlurMaterial>(); }},
        {"device without effects", [&] { blur->is_support = false; },
         [&] { blur->is_support = true; }},
    };
    for (const auto& c : cases) {
        calls = 0;
        c.block();
        blur->EnableBlurRender(nullptr, Receiver());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Draw()->pixels(), plain->pixels()) << c.what;
        }
        EXPECT_EQ(calls, 0) << c.what;
        EXPECT_TRUE(blur->render_blur_screenShot) << c.what;
        c.unblock();
        Draw();
        EXPECT_EQ(calls, 1) << c.what << ": served once it can be";
    }
    // A request taken back is never served, though its callback stays stored.
    blur->EnableBlurRender(nullptr, Receiver());
    blur->DisabledBlurRender();
    EXPECT_FALSE(blur->enabled());
    EXPECT_TRUE(blur->blur_callback);
    Draw();
    // Still the 1 left by the last case of the loop, as calls is not reset after it.
    EXPECT_EQ(calls, 1);
}

TEST_F(ScreenBlurEffectTest, EffectsOfADeviceWithoutThemNeverRun) {
    // The support switch is static and an effect takes its value when it is added, so second stays
    // unsupported although the switch is back on before the check.
    PostProcessEffect::SetSupportedByDevice(false);
    ScreenBlurEffect* second = blur->sceneObject()->AddComponent<ScreenBlurEffect>();
    PostProcessEffect::SetSupportedByDevice(true);
    EXPECT_FALSE(second->is_support);
}

}  // namespace
}  // namespace engine
