/*
 * Exercises particle emission, quad mesh validation, sprite bounds, the collection of renderers
 * under an object and sorting layer lookup. The particle test advances time with RunFrame, 1/60 s
 * a frame, and compares two emitters with equal settings; the other test asks its components
 * directly and runs no frame. The fixture resets the shared Application around each test, so scene
 * objects do not carry over.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Renderers.h"

namespace engine {
namespace {

class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override { Application::Reset(); }
    void TearDown() override { Application::Reset(); }
};

TEST_F(RendererTest, ParticlesFollowTheirSettingsAndRepeatExactly) {
    auto make = [](const char* name) {
        ParticleEmitter* e = SceneObject::Create(name)->AddComponent<ParticleEmitter>();
        e->rate = 30;
        e->burst = 5;
        e->lifetime = 0.5f;
        e->spreadDegrees = 90;
        e->startSpeed = 2;
        e->startSize = 1;
        e->endSize = 0;
        e->loop = false;
        e->duration = 1;
        return e;
    };
    ParticleEmitter* a = make("a");
    ParticleEmitter* b = make("b");
    // Moved before the first frame, so that b's burst already starts from the new position.
    b->transform()->SetPosition({10, 0, 0});
    Application::Instance().RunFrame();  // start: the burst
    EXPECT_EQ(a->particles().size(), 5u);
    for (int i = 0; i < 15; ++i) {
        Application::Instance().RunFrame();
    }
    // 16 frames of 1/60 s at 30 per second: 8 more (half a particle a frame carries
    // over), none expired yet.
    EXPECT_EQ(a->particles().size(), 5u + 8u);
    ASSERT_EQ(a->particles().size(), b->particles().size());
    for (std::size_t i = 0; i < a->particles().size(); ++i) {
        const auto& pa = a->particles()[i];
        const auto& pb = b->particles()[i];
        EXPECT_EQ(pa.velocity, pb.velocity) << "the same seed, the same directions";
        EXPECT_NEAR(pa.position.x + 10, pb.position.x, 1e-4) << "from the emitter's position";
        EXPECT_NEAR(pa.velocity.Length(), 2, 1e-4);
        // A spread of 90 degrees is 45 to each side of the y axis, so the vertical speed is at
        // least cos(45°) * 2, about 1.414.
        EXPECT_GE(pa.velocity.y, std::cos(0.25f * 3.14159265f) * 2 - 1e-4) << "within the cone";
        EXPECT_NEAR(pa.size, 1 - pa.age / 0.5f, 1e-4);
    }
    // Emission lasts 60 frames and a particle 30, so 120 more frames outlast both.
    for (int i = 0; i < 120; ++i) {
        Application::Instance().RunFrame();
    }
    EXPECT_FALSE(a->isPlaying()) << "a non-looping emitter stops after its duration";
    EXPECT_FALSE(a->isAlive()) << "and its particles die out";

    a->maxParticles = 3;
    // Play emits the burst at once, without a frame: 5 are asked for and the limit cuts them to 3.
    a->Play();
    EXPECT_EQ(a->particles().size(), 3u) << "at most maxParticles";
    a->Stop(true);
    EXPECT_TRUE(a->particles().empty());
}

TEST_F(RendererTest, QuadMeshesAndSpriteBoundsAndTheRenderersOfASubtree) {
    SceneObject* root = SceneObject::Create("root");
    QuadRenderer* quad = root->AddComponent<QuadRenderer>();
    using V = QuadRenderer::Vertex;
    EXPECT_TRUE(quad->SetMesh({V{}, V{}, V{}}, {0, 1, 2}));
    EXPECT_FALSE(quad->SetMesh({V{}, V{}}, {0, 1, 2})) << "an index past the vertices";
    EXPECT_FALSE(quad->SetMesh({V{}, V{}, V{}}, {0, 1})) << "not whole triangles";
    EXPECT_EQ(quad->indices().size(), 3u) << "a refused mesh leaves the old one";

    SceneObject* child = SceneObject::Create("child", root);
    SpriteRenderer* sprite = child->AddComponent<SpriteRenderer>();
    auto texture =
        std::make_shared<Texture>("t", "b", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4));
    sprite->sprite = std::make_shared<Sprite>("s", "b", texture, SpriteRect{0, 0, 64, 32}, 0.5f, 0);
    sprite->pixelsPerUnit = 32;
    // 64x32 pixels at 32 per unit are 2x1 units; the pivot at the middle of the bottom edge puts
    // the left side at -1 and the bottom at 0.
    EXPECT_EQ(sprite->LocalBounds(), (Rect{-1, 0, 2, 1}));

    SceneObject* hidden = SceneObject::Create("hidden", child);
    hidden->AddComponent<ParticleEmitter>();
    hidden->SetActive(false);
    // The inactive emitter counts only when the second argument is true.
    EXPECT_EQ(RenderersIn(root, false).size(), 2u);
    EXPECT_EQ(RenderersIn(root, true).size(), 3u);
    SortingLayers::Reset();
    SortingLayers::Add("Effects");
    sprite->sortingLayerName = "Effects";
    EXPECT_EQ(sprite->sortingLayerIndex(), 1);
    // Layers are shared state that the fixture does not reset, so the test puts them back itself.
    SortingLayers::Reset();
}

}  // namespace
}  // namespace engine
