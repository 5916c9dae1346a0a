#include <gtest/gtest.h>

#include <memory>

#include "engine/render/Material.h"
#include "engine/render/RenderTarget.h"

namespace engine {
namespace {

std::uint8_t* At(RenderTarget& t, int x, int y) {
    return t.pixels().data() + (static_cast<std::size_t>(y) * t.width() + x) * 4;
}

// A black target with one white pixel.
std::shared_ptr<RenderTarget> Impulse(int w, int h, int x, int y) {
    std::shared_ptr<RenderTarget> t = RenderTarget::Create(w, h);
    t->Clear({0, 0, 0, 1});
    std::uint8_t* p = At(*t, x, y);
    p[0] = p[1] = p[2] = 255;
    return t;
}

TEST(RenderTargetTest, SidesOutsideTheLimitsAreRefusedAndReleaseFreesThePixels) {
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {RenderTarget::kMaxSide + 1, 1}}) {
        EXPECT_EQ(RenderTarget::Create(w, h), nullptr) << w << "x" << h;
    }
    std::shared_ptr<RenderTarget> t = RenderTarget::Create(3, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixels().size(), 3u * 2u * 4u);
    std::shared_ptr<RenderTarget> other = RenderTarget::Create(3, 2);
    t->Release();
    EXPECT_TRUE(t->released());
    EXPECT_EQ(t->width(), 0);
    EXPECT_FALSE(Blit(*t, *other));
    EXPECT_FALSE(Blit(*other, *t));
}

TEST(RenderTargetTest, DownSamplingAveragesBlocksAndOtherSizesTakeTheNearestPixel) {
    // A 64 x 36 frame down-sampled by 4 is 16 x 9, each pixel the mean of a 4 x 4 block.
    std::shared_ptr<RenderTarget> frame = RenderTarget::Create(64, 36);
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = At(*frame, x, y);
            p[0] = static_cast<std::uint8_t>(x * 4);
            p[1] = static_cast<std::uint8_t>(y * 7);
            p[2] = 9;
            p[3] = 255;
        }
    }
    const std::vector<std::uint8_t> before = frame->pixels();
    std::shared_ptr<RenderTarget> small = RenderTarget::Create(64 / 4, 36 / 4);
    ASSERT_TRUE(Blit(*frame, *small));
    EXPECT_EQ(frame->pixels(), before);
    for (auto [x, y] : {std::pair{0, 0}, {15, 8}, {7, 3}}) {
        const std::uint8_t* p = At(*small, x, y);
        EXPECT_EQ(p[0], 16 * x + 6) << x << "," << y;
        EXPECT_EQ(p[1], 28 * y + 11) << x << "," << y;  // 28y + 10.5, rounded
        EXPECT_EQ(p[2], 9);
        EXPECT_EQ(p[3], 255);
    }
    // 64 -> 24 is no whole factor: the nearest pixel of the source.
    std::shared_ptr<RenderTarget> odd = RenderTarget::Create(24, 36);
    ASSERT_TRUE(Blit(*frame, *odd));
    EXPECT_EQ(At(*odd, 0, 0)[0], 4);     // source x 1
    EXPECT_EQ(At(*odd, 23, 0)[0], 248);  // source x 62
}

TEST(MaterialTest, FloatPropertiesAndPasses) {
    Material plain;
    EXPECT_EQ(plain.GetFloat("_Missing", 3), 3);
    plain.SetFloat("_BlurSize", 2.5f);
    EXPECT_TRUE(plain.HasFloat("_BlurSize"));
    EXPECT_EQ(plain.GetFloat("_BlurSize"), 2.5f);
    std::shared_ptr<RenderTarget> a = Impulse(4, 4, 1, 1);
    std::shared_ptr<RenderTarget> b = RenderTarget::Create(4, 4);
    EXPECT_TRUE(plain.Apply(*a, *b, 0));
    EXPECT_EQ(a->pixels(), b->pixels());
    EXPECT_FALSE(plain.Apply(*a, *b, 1));

    BlurMaterial blur;
    EXPECT_EQ(blur.passCount(), 2);
    EXPECT_FALSE(blur.Apply(*a, *b, 2));
    EXPECT_FALSE(blur.Apply(*a, *b, -1));
}

TEST(MaterialTest, BlurPassesSpreadAlongTheirAxisByTheBlurSize) {
    BlurMaterial blur;
    std::shared_ptr<RenderTarget> impulse = Impulse(17, 9, 8, 4);
    std::shared_ptr<RenderTarget> out = RenderTarget::Create(17, 9);

    // Pass 0 spreads along the row only, symmetrically, weights 1 4 6 4 1 over 16.
    ASSERT_TRUE(blur.Apply(*impulse, *out, BlurMaterial::kHorizontalPass));
    const int row[5] = {16, 64, 96, 64, 16};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(At(*out, 6 + k, 4)[0], row[k], 1) << "x " << 6 + k;
    }
    EXPECT_EQ(At(*out, 8, 3)[0], 0);
    EXPECT_EQ(At(*out, 5, 4)[0], 0);
    EXPECT_EQ(At(*out, 8, 4)[3], 255);  // an opaque image stays opaque

    // Pass 1 spreads along the column; "_BlurSize" 2 doubles the spacing of the samples.
    blur.SetFloat("_BlurSize", 2);
    ASSERT_TRUE(blur.Apply(*impulse, *out, BlurMaterial::kVerticalPass));
    EXPECT_NEAR(At(*out, 8, 4)[0], 96, 1);
    EXPECT_NEAR(At(*out, 8, 2)[0], 64, 1);
    EXPECT_NEAR(At(*out, 8, 0)[0], 16, 1);
    EXPECT_EQ(At(*out, 8, 3)[0], 0);
    EXPECT_EQ(At(*out, 7, 4)[0], 0);

    // A uniform image is unchanged, edges included, also when drawn onto itself.
    std::shared_ptr<RenderTarget> flat = RenderTarget::Create(5, 3);
    flat->Clear({0.5f, 0.25f, 1, 1});
    const std::vector<std::uint8_t> before = flat->pixels();
    blur.SetFloat("_BlurSize", 1.5f);
    ASSERT_TRUE(blur.Apply(*flat, *flat, BlurMaterial::kHorizontalPass));
    ASSERT_TRUE(blur.Apply(*flat, *flat, BlurMaterial::kVerticalPass));
    EXPECT_EQ(flat->pixels(), before);
}

TEST(MaterialTest, BlurringADownSampledFrameLeavesTheFrameAsItWas) {
    // The working scheme of a screen blur: down-sample, then pairs of passes through a
    // second target; with no pairs the result is the plain down-sampled copy.
    // A white 4 x 4 block on black: one white pixel once down-sampled.
    std::shared_ptr<RenderTarget> frame = Impulse(64, 36, 28, 16);
    for (int y = 16; y < 20; ++y) {
        for (int x = 28; x < 32; ++x) {
            std::uint8_t* p = At(*frame, x, y);
            p[0] = p[1] = p[2] = 255;
        }
    }
    const std::vector<std::uint8_t> before = frame->pixels();
    BlurMaterial blur;
    auto run = [&](int iterations) {
        std::shared_ptr<RenderTarget> result = RenderTarget::Create(16, 9);
        Blit(*frame, *result);
        for (int i = 1; i <= iterations; ++i) {
            blur.SetFloat("_BlurSize", static_cast<float>(i + 1));
            std::shared_ptr<RenderTarget> temp = RenderTarget::Create(16, 9);
            EXPECT_TRUE(blur.Apply(*result, *temp, 0));
            EXPECT_TRUE(blur.Apply(*temp, *result, 1));
        }
        return result;
    };
    std::shared_ptr<RenderTarget> plain = RenderTarget::Create(16, 9);
    Blit(*frame, *plain);
    EXPECT_EQ(run(0)->pixels(), plain->pixels());
    std::shared_ptr<RenderTarget> blurred = run(2);
    EXPECT_EQ(blurred->width(), 16);
    EXPECT_EQ(blurred->height(), 9);
    EXPECT_NE(blurred->pixels(), plain->pixels());
    EXPECT_GT(At(*blurred, 9, 4)[0], 0);  // the spot spread past its own block
    EXPECT_EQ(frame->pixels(), before);
}

}  // namespace
}  // namespace engine
