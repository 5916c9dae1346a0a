#include <gtest/gtest.h>

#include "engine/core/Transform.h"
#include "engine/physics/Camera.h"
#include "engine/render/PostProcessEffect.h"
#include "engine/render/Renderers.h"
#include "tests/unit/engine/render/RenderFixture.h"

namespace engine {
namespace {

// Scenes seen by cameras at 64 x 36 pixels. An orthographic camera of size 18 at
// z = -10 shows one world unit per pixel, the origin at the frame's centre.
class CameraRenderTest : public RenderTest {
  protected:
    Camera* MakeCamera(const std::string& name, Vec3 position, Color background) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(position);
        Camera* camera = o->AddComponent<Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 18;
        camera->backgroundColor = background;
        return camera;
    }
    static std::shared_ptr<Sprite> SolidSprite(Color c) {
        const auto b = [](float v) { return static_cast<std::uint8_t>(v * 255); };
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 4; ++i) {
            px.insert(px.end(), {b(c.r), b(c.g), b(c.b), 255});
        }
        auto texture = std::make_shared<Texture>("solid.png", "", 2, 2, px);
        return std::make_shared<Sprite>("solid", "", texture, SpriteRect{0, 0, 2, 2}, 0.5f, 0.5f);
    }
    // A sprite renderer drawing a `side` x `side` square centred on `position`.
    SpriteRenderer* MakeSprite(Vec3 position, float side, Color color, int order) {
        SceneObject* o = SceneObject::Create("sprite");
        o->transform()->SetPosition(position);
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = SolidSprite(color);
        r->pixelsPerUnit = 2 / side;
        r->sortingOrder = order;
        return r;
    }
    // Rows of column `x` that are not `bg`.
    static int InkRows(const RenderTarget& f, int x, std::array<int, 3> bg) {
        int n = 0;
        for (int y = 0; y < f.height(); ++y) {
            n += PixelAt(f, x, y) != bg ? 1 : 0;
        }
        return n;
    }
};

TEST_F(CameraRenderTest, ASpriteRendererSortsBetweenTwoPanels) {
    MakeCamera("camera", {0, 0, -10}, {0, 0, 0.5f, 1});
    Canvas* back = MakeCanvas("back");
    MakeImage(back->sceneObject(), 0, 0, 32, 36, {0.5f, 0.5f, 0.5f, 1});
    MakeSprite({0, 0, 0}, 20, {1, 0, 0, 1}, 1);
    Canvas* front = MakeCanvas("front");
    front->sortingOrder = 2;
    MakeImage(front->sceneObject(), 36, 4, 28, 28, {0, 1, 0, 1});
    // Out of sight: behind the camera, and past the frame's edge.
    MakeSprite({0, 0, -20}, 30, {1, 1, 1, 1}, 5);
    MakeSprite({60, 0, 0}, 10, {1, 1, 1, 1}, 5);

    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    const struct {
        const char* what;
        int x, y;
        std::array<int, 3> rgb;
    } cases[] = {
        {"back panel", 5, 18, {128, 128, 128}},
        {"sprite over the back panel", 25, 18, {255, 0, 0}},
        {"sprite over the background", 34, 10, {255, 0, 0}},
        {"front panel over the sprite", 40, 18, {0, 255, 0}},
        {"camera background", 34, 2, {0, 0, 128}},
        {"sprite's edge", 22, 8, {255, 0, 0}},
        {"past the sprite's edge", 21, 7, {128, 128, 128}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PixelAt(*frame, c.x, c.y), c.rgb) << c.what;
    }
    ExpectGolden(*frame, "sprite_between_panels");
}

TEST_F(CameraRenderTest, PerspectiveCamerasShrinkWithDistance) {
    Camera* camera = MakeCamera("camera", {0, 0, 0}, {0, 0, 0, 1});
    camera->orthographic = false;
    camera->fieldOfView = 90;  // at distance d the frame is 2d units high
    auto quadAt = [](float x, float z) {
        SceneObject* o = SceneObject::Create("quad");
        o->transform()->SetPosition({x, 0, z});
        o->transform()->SetLocalScale({10, 10, 1});
        return o->AddComponent<QuadRenderer>();
    };
    quadAt(-12, 10);
    quadAt(24, 20);
    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    // 10 units at distance 10 cover half the frame's 36 rows; at 20 a quarter.
    EXPECT_NEAR(InkRows(*frame, 32 - 19, {0, 0, 0}), 18, 1);
    EXPECT_NEAR(InkRows(*frame, 32 + 19, {0, 0, 0}), 9, 1);
    EXPECT_EQ(InkRows(*frame, 32, {0, 0, 0}), 0);

    // A ground plane below the camera reaching from behind it to far ahead is cut at the
    // near limit and shows in the lower half of the frame, up to its far edge.
    Application::Reset();
    camera = MakeCamera("camera", {0, 0, 0}, {0, 0, 0, 1});
    camera->orthographic = false;
    camera->fieldOfView = 90;
    camera->nearClip = 1;
    auto* ground = SceneObject::Create("ground")->AddComponent<QuadRenderer>();
    ASSERT_TRUE(ground->SetMesh({{{-5, -2, -10}, {0, 0}},
                                 {{-5, -2, 20}, {0, 1}},
                                 {{5, -2, 20}, {1, 1}},
                                 {{5, -2, -10}, {1, 0}}},
                                {0, 1, 2, 0, 2, 3}));
    frame = Draw();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(PixelAt(*frame, 32, 34), (std::array<int, 3>{0, 0, 0}));
    EXPECT_NE(PixelAt(*frame, 32, 21), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(PixelAt(*frame, 32, 16), (std::array<int, 3>{0, 0, 0})) << "above the horizon";
    // At distance 20 the far edge is 2 units below the view's centre, 1.8 rows: the
    // plane covers rows 20 to 35.
    EXPECT_NEAR(InkRows(*frame, 32, {0, 0, 0}), 16, 1);
}

TEST_F(CameraRenderTest, CamerasDrawByDepthAndClearAsTheirFlagsSay) {
    Camera* late = MakeCamera("late", {0, 0, -10}, {0, 1, 0, 1});
    late->depth = 1;
    late->clearFlags = Camera::ClearFlags::Nothing;
    MakeCamera("early", {10, 0, -10}, {0, 0, 1, 1});  // sees the sprite 10 px to the left
    MakeSprite({0, 0, 0}, 4, {1, 0, 0, 1}, 0);
    Canvas* ui = MakeCanvas("ui");
    MakeImage(ui->sceneObject(), 0, 0, 4, 4, {1, 1, 1, 1});

    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(PixelAt(*frame, 22, 18), (std::array<int, 3>{255, 0, 0})) << "early camera";
    EXPECT_EQ(PixelAt(*frame, 32, 18), (std::array<int, 3>{255, 0, 0})) << "late camera";
    EXPECT_EQ(PixelAt(*frame, 50, 5), (std::array<int, 3>{0, 0, 255})) << "not cleared again";
    EXPECT_EQ(PixelAt(*frame, 1, 34), (std::array<int, 3>{255, 255, 255})) << "canvas on top";

    late->clearFlags = Camera::ClearFlags::SolidColor;
    frame = Draw();
    EXPECT_EQ(PixelAt(*frame, 22, 18), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(PixelAt(*frame, 32, 18), (std::array<int, 3>{255, 0, 0}));
    // A disabled camera draws nothing; without cameras renderers are not drawn at all.
    late->SetEnabled(false);
    frame = Draw();
    EXPECT_EQ(PixelAt(*frame, 32, 18), (std::array<int, 3>{0, 0, 255}));
    DestroyImmediate(late->sceneObject());
    DestroyImmediate(Camera::All().front()->sceneObject());
    frame = Draw();
    EXPECT_EQ(PixelAt(*frame, 32, 18), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(PixelAt(*frame, 1, 34), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(CameraRenderTest, ParticlesDrawAsSquaresFacingTheCamera) {
    MakeCamera("camera", {0, 0, -10}, {0, 0, 0, 1});
    SceneObject* o = SceneObject::Create("sparks");
    o->transform()->SetPosition({-10, 0, 0});
    auto* e = o->AddComponent<ParticleEmitter>();
    e->rate = 0;
    e->burst = 3;
    e->startSpeed = 10;
    e->direction = {1, 0, 0};
    e->startSize = 4;
    e->endSize = 4;
    e->lifetime = 2;
    e->startColor = {1, 0, 0, 1};
    e->endColor = {0, 0, 1, 1};
    e->Play();
    e->Simulate(1);  // halfway: 10 units to the right, half red and half blue
    std::shared_ptr<RenderTarget> frame = Draw();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(PixelAt(*frame, 32, 18), (std::array<int, 3>{128, 0, 128}));
    EXPECT_EQ(InkRows(*frame, 32, {0, 0, 0}), 4);
    EXPECT_EQ(InkRows(*frame, 22, {0, 0, 0}), 0) << "nothing left at the start";
}

// Turns every pixel's colour to its complement.
class Invert : public PostProcessEffect {
    CORVANE_COMPONENT("TestInvert")

  public:
    int runs = 0;
    void OnRenderImage(const RenderTarget& source, RenderTarget& destination) override {
        ++runs;
        destination.pixels() = source.pixels();
        for (std::size_t i = 0; i < destination.pixels().size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                destination.pixels()[i + c] = 255 - destination.pixels()[i + c];
            }
        }
    }
};

TEST_F(CameraRenderTest, PostProcessingReplacesWhatTheCameraDrewAndTargetsTakeTheirOwnDraws) {
    Camera* camera = MakeCamera("camera", {0, 0, -10}, {0, 0, 1, 1});
    MakeSprite({0, 0, 0}, 10, {1, 0, 0, 1}, 0);
    Canvas* ui = MakeCanvas("ui");
    MakeImage(ui->sceneObject(), 0, 0, 4, 4, {1, 1, 1, 1});
    std::shared_ptr<RenderTarget> plain = Draw();
    ASSERT_NE(plain, nullptr);

    Invert* first = camera->sceneObject()->AddComponent<Invert>();
    std::shared_ptr<RenderTarget> frame = Draw();
    EXPECT_EQ(PixelAt(*frame, 32, 18), (std::array<int, 3>{0, 255, 255}));
    EXPECT_EQ(PixelAt(*frame, 2, 5), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(PixelAt(*frame, 1, 34), (std::array<int, 3>{0, 0, 0})) << "canvases included";
    // Effects chain in order: inverted twice is the frame as drawn.
    Invert* second = camera->sceneObject()->AddComponent<Invert>();
    EXPECT_EQ(Draw()->pixels(), plain->pixels());
    second->SetEnabled(false);
    PostProcessEffect::SetSupportedByDevice(false);
    EXPECT_EQ(Draw()->pixels(), plain->pixels()) << "a device without effects";
    PostProcessEffect::SetSupportedByDevice(true);
    EXPECT_EQ(first->runs, 2);

    // A camera with a target draws into it, with its own effects, not on the screen.
    first->SetEnabled(false);
    Camera* side = MakeCamera("side", {0, 0, -10}, {0, 1, 0, 1});
    side->orthographicSize = 9;  // twice as close
    side->targetTexture = RenderTarget::Create(16, 8);
    side->sceneObject()->AddComponent<Invert>();
    EXPECT_EQ(Draw()->pixels(), plain->pixels());
    const RenderTarget& target = *side->targetTexture;
    EXPECT_EQ(PixelAt(target, 0, 0), (std::array<int, 3>{255, 0, 255}));
    EXPECT_EQ(PixelAt(target, 8, 4), (std::array<int, 3>{0, 255, 255}));
}

}  // namespace
}  // namespace engine
