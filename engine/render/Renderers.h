#pragma once

#include <memory>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/ui/SortingLayers.h"

namespace engine {

// What draws outside the UI: a sorting layer (by name) and an order within it, which
// place it among canvases and other renderers (see SortingKey), and whether it is
// drawn at all. Cameras draw every visible renderer (see the renderer).
class Renderer : public Component {
  public:
    Renderer();
    ~Renderer() override;
    // Every renderer that exists, in creation order.
    static const std::vector<Renderer*>& All();

    std::string sortingLayerName = "Default";
    int sortingOrder = 0;
    int sortingLayerIndex() const { return SortingLayers::IndexOf(sortingLayerName); }
    // Enabled and on an active object.
    bool isVisible() const { return isActiveAndEnabled(); }
};

// A sprite drawn in the scene at its object's placement: the sprite's pixel rectangle
// around its pivot, `pixelsPerUnit` pixels to a world unit, tinted by `color`, and
// mirrored along X or Y when flipped.
class SpriteRenderer : public Renderer {
    CORVANE_COMPONENT("SpriteRenderer")

  public:
    std::shared_ptr<Sprite> sprite;
    Color color{1, 1, 1, 1};
    bool flipX = false;
    bool flipY = false;
    float pixelsPerUnit = 100;

    // The sprite's rectangle in the object's local space; empty without a sprite.
    Rect LocalBounds() const;
};

// A textured, coloured quad (or any triangle list) in the object's local space. With
// no mesh set it draws a unit quad centred on the origin.
class QuadRenderer : public Renderer {
    CORVANE_COMPONENT("QuadRenderer")

  public:
    struct Vertex {
        Vec3 position;
        Vec2 uv;
        Color color{1, 1, 1, 1};
    };

    std::shared_ptr<Texture> texture;
    Color color{1, 1, 1, 1};

    // Triangles: every three indices name one triangle of `vertices`. Indices past the
    // end are refused (the mesh is left as it was).
    bool SetMesh(std::vector<Vertex> vertices, std::vector<int> indices);
    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<int>& indices() const { return indices_; }

  private:
    std::vector<Vertex> vertices_;
    std::vector<int> indices_;
};

// A simple particle emitter: while playing it emits `rate` particles per second of game
// time (and `burst` at once when it starts), each living `lifetime` seconds, starting
// at the object's position with `startSpeed` along a direction spread `spreadDegrees`
// around `direction`, shrinking from `startSize` to `endSize` and fading from
// `startColor` to `endColor`. At most `maxParticles` live at once. Random choices come
// from a seeded generator, so runs repeat exactly.
class ParticleEmitter : public Renderer {
    CORVANE_COMPONENT("ParticleEmitter")

  public:
    struct Particle {
        Vec3 position;
        Vec3 velocity;
        float age = 0;
        float size = 0;
        Color color;
    };

    bool playOnAwake = true;
    bool loop = true;
    float duration = 5;  // seconds a non-looping emitter emits for
    float rate = 10;
    int burst = 0;
    float lifetime = 1;
    float startSpeed = 1;
    Vec3 direction{0, 1, 0};
    float spreadDegrees = 0;
    float startSize = 1;
    float endSize = 1;
    Color startColor{1, 1, 1, 1};
    Color endColor{1, 1, 1, 1};
    int maxParticles = 1000;
    std::uint32_t seed = 1;
    std::shared_ptr<Texture> texture;

    void Play();
    void Stop(bool clear = false);
    bool isPlaying() const { return playing_; }
    // Emitting or with particles still alive.
    bool isAlive() const { return playing_ || !particles_.empty(); }
    const std::vector<Particle>& particles() const { return particles_; }
    // Advances the simulation by `seconds` (what each frame does with its frame time).
    void Simulate(float seconds);

    void OnStart() override;
    void OnFrame() override;

  private:
    void Emit();
    float Random01();
    std::vector<Particle> particles_;
    bool playing_ = false;
    float elapsed_ = 0;
    float pending_ = 0;  // fractional particles owed by the rate
    std::uint32_t state_ = 1;
};

// Every renderer on `object` and below it (inactive ones too when `includeInactive`).
std::vector<Renderer*> RenderersIn(const SceneObject* object, bool includeInactive);

}  // namespace engine
