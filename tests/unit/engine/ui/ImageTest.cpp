/*
 * Checks the quads an Image builds when it is drawn simple, sliced or filled, along with fill
 * clamping and native size. Each test creates an image around its pivot, gives it the same
 * bordered sprite and reads Geometry. Quad positions are relative to the pivot, so a 100 x 50
 * image runs from (-50, -25) to (50, 25), while uv values are fractions of the whole texture and
 * not of the sprite.
 */
#include <gtest/gtest.h>

#include <memory>

#include "UiTestSupport.h"

namespace engine::testing {
namespace {

class ImageTest : public UiTest {
  protected:
    // A 64 x 64 texture and a sprite over its bottom-left 32 x 32 with 8 px borders.
    std::shared_ptr<Sprite> SlicedSprite() {
        // Four bytes per pixel; the contents don't matter, since only geometry is examined.
        auto texture =
            std::make_shared<Texture>("t.png", "b", 64, 64, std::vector<std::uint8_t>(64 * 64 * 4));
        return std::make_shared<Sprite>("s", "b", texture, SpriteRect{0, 0, 32, 32}, 0.5f, 0.5f,
                                        SpriteBorder{8, 8, 8, 8});
    }
    Image* Centred(float w, float h) {
        Image* image = SceneObject::Create("i", canvas->sceneObject())->AddComponent<Image>();
        image->rect()->SetSizeDelta({w, h});
        return image;
    }
};

TEST_F(ImageTest, SlicedImagesKeepTheirCornersAndStretchTheRest) {
    Image* image = Centred(100, 50);
    image->SetSprite(SlicedSprite());
    image->type = Image::Type::Sliced;
    const std::vector<Image::Quad> quads = image->Geometry();
    // Three columns by three rows, listed row by row from the bottom left, so index 4 is the
    // centre and 8 the top right.
    ASSERT_EQ(quads.size(), 9u);
    EXPECT_EQ(quads[0].position, (Rect{-50, -25, 8, 8})) << "bottom-left corner keeps 8 px";
    // Two 8 px borders come off each axis: 100 - 16 = 84 and 50 - 16 = 34.
    EXPECT_EQ(quads[4].position, (Rect{-42, -17, 84, 34})) << "the centre takes the rest";
    EXPECT_EQ(quads[8].position, (Rect{42, 17, 8, 8}));
    // An 8 px border on a 64 px texture is 8 / 64 = 0.125; the 16 px between the borders gives
    // 0.25.
    EXPECT_EQ(quads[0].uv, (Rect{0, 0, 0.125f, 0.125f}));
    EXPECT_EQ(quads[4].uv, (Rect{0.125f, 0.125f, 0.25f, 0.25f}));

    // Smaller than its borders: they shrink evenly, and empty slices are left out.
    image->rect()->SetSizeDelta({10, 10});
    const std::vector<Image::Quad> small = image->Geometry();
    // Borders of 8 + 8 don't fit in 10, so each becomes 5. The middle row and column are then
    // empty, which leaves the four corners.
    ASSERT_EQ(small.size(), 4u);
    EXPECT_EQ(small[0].position, (Rect{-5, -5, 5, 5}));

    // Simple draws the whole sprite once; so does sliced without a sprite.
    image->type = Image::Type::Simple;
    EXPECT_EQ(image->Geometry().size(), 1u);
    image->type = Image::Type::Sliced;
    image->SetSprite(nullptr);
    ASSERT_EQ(image->Geometry().size(), 1u);
    EXPECT_EQ(image->Geometry()[0].uv, (Rect{0, 0, 1, 1}));
}

TEST_F(ImageTest, FilledImagesDrawTheirFillAmountFromTheOrigin) {
    Image* image = Centred(100, 50);
    image->SetSprite(SlicedSprite());
    image->type = Image::Type::Filled;
    struct Case {
        Image::FillMethod method;
        Image::FillOrigin origin;
        float amount;
        Rect position, uv;
    };
    const Case cases[] = {
        {Image::FillMethod::Horizontal,
         Image::FillOrigin::Start,
         0.25f,
         {-50, -25, 25, 50},
         {0, 0, 0.125f, 0.5f}},
        {Image::FillMethod::Horizontal,
         Image::FillOrigin::End,
         0.5f,
         {0, -25, 50, 50},
         {0.25f, 0, 0.25f, 0.5f}},
        {Image::FillMethod::Vertical,
         Image::FillOrigin::End,
         0.5f,
         {-50, 0, 100, 25},
         {0, 0.25f, 0.5f, 0.25f}},
        {Image::FillMethod::Vertical,
         Image::FillOrigin::Start,
         7,
         {-50, -25, 100, 50},
         {0, 0, 0.5f, 0.5f}},  // clamped to 1
    };
    for (const Case& c : cases) {
        image->fillMethod = c.method;
        image->fillOrigin = c.origin;
        image->SetFillAmount(c.amount);
        const std::vector<Image::Quad> quads = image->Geometry();
        ASSERT_EQ(quads.size(), 1u);
        // Position and uv are cut by the same fraction. The sprite spans 0..0.5 in uv, so a fill
        // of 0.25 draws 25 of 100 units and 0.25 * 0.5 = 0.125 of the texture; filling from End
        // moves the start of both instead.
        EXPECT_EQ(quads[0].position, c.position) << c.amount;
        EXPECT_EQ(quads[0].uv, c.uv) << c.amount;
    }
    image->SetFillAmount(-1);
    EXPECT_EQ(image->fillAmount(), 0);
    // The point lies in the middle of the image's rectangle, so only the fill clamped to 0 can
    // cause the miss.
    EXPECT_FALSE(image->HitTest({640, 360})) << "an empty fill is not hit";
}

TEST_F(ImageTest, NativeSizeIsTheSpritesPixelSize) {
    Image* image = Centred(100, 50);
    image->SetSprite(SlicedSprite());
    image->SetNativeSize();
    // The size comes from the sprite's 32 x 32 part, not from the 64 x 64 texture.
    EXPECT_EQ(image->rect()->rectSize(), (Vec2{32, 32}));
}

}  // namespace
}  // namespace engine::testing
