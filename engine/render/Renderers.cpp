/*
 * Keeps the list of live renderers, registers the renderer components' fields and runs the
 * particle simulation. Renderers add and remove themselves in their constructor and destructor. An
 * emitter starts through OnStart or Play, then OnFrame feeds the frame time to Simulate, which
 * ages particles, drops the expired ones and calls Emit for new ones. Play has to run before
 * Simulate emits anything, and it resets the clock, the owed fraction and the random state.
 */
#include "engine/render/Renderers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/core/VectorFields.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiFields.h"

namespace engine {
namespace {

template <class T>
std::vector<ComponentField> RendererFields() {
    return {Field<T>(
                "sortingLayerName", [](const T& r) { return r.sortingLayerName; },
                [](T& r, const nlohmann::json& v) { r.sortingLayerName = v.get<std::string>(); }),
            Field<T>(
                "sortingOrder", [](const T& r) { return r.sortingOrder; },
                [](T& r, const nlohmann::json& v) { r.sortingOrder = v.get<int>(); })};
}

// An {"$asset": ...} reference to an asset of type A (null clears it).
template <class T, class A>
ComponentField AssetRefField(std::string name, std::shared_ptr<A> T::*member) {
    return Field<T>(
        std::move(name), [](const T&) { return nlohmann::json(); },
        [member](T& r, const nlohmann::json& v) {
            // A missing asset and one of another type both come out null here, so only a JSON null
            // may clear the member. The throw comes before the assignment and leaves the old asset
            // in place.
            auto asset = std::dynamic_pointer_cast<A>(ResolveAsset(v));
            if (asset == nullptr && !v.is_null()) {
                throw std::invalid_argument("the referenced asset is missing or of another type");
            }
            r.*member = std::move(asset);
        });
}

Color Lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// Walks depth first, an object before its children. Unless inactive ones are wanted, an inactive
// object cuts off its whole subtree, even children that are active themselves; ancestors of the
// starting object are not checked.
void Collect(const SceneObject* o, bool includeInactive, std::vector<Renderer*>& out) {
    if (!includeInactive && !o->activeSelf()) {
        return;
    }
    for (Renderer* r : o->GetComponents<Renderer>()) {
        out.push_back(r);
    }
    for (std::size_t i = 0, n = o->childCount(); i < n; ++i) {
        Collect(o->GetChild(i), includeInactive, out);
    }
}

// A function-local static is built on first use, so a renderer constructed during static
// initialisation still finds it.
std::vector<Renderer*>& Registry() {
    static std::vector<Renderer*> all;
    return all;
}

}  // namespace

Renderer::Renderer() {
    Registry().push_back(this);
}

Renderer::~Renderer() {
    std::erase(Registry(), this);
}

const std::vector<Renderer*>& Renderer::All() {
    return Registry();
}

void detail::RegisterRenderers() {
    auto sprite = RendererFields<SpriteRenderer>();
    sprite.push_back(AssetRefField("sprite", &SpriteRenderer::sprite));
    sprite.push_back(ColorField("color", &SpriteRenderer::color));
    sprite.push_back(Field("flipX", &SpriteRenderer::flipX));
    sprite.push_back(Field("flipY", &SpriteRenderer::flipY));
    sprite.push_back(Field("pixelsPerUnit", &SpriteRenderer::pixelsPerUnit));
    ComponentRegistry::Register<SpriteRenderer>(std::move(sprite));

    auto quad = RendererFields<QuadRenderer>();
    quad.push_back(AssetRefField("texture", &QuadRenderer::texture));
    quad.push_back(ColorField("color", &QuadRenderer::color));
    ComponentRegistry::Register<QuadRenderer>(std::move(quad));

    auto particles = RendererFields<ParticleEmitter>();
    using P = ParticleEmitter;
    particles.push_back(Field("playOnAwake", &P::playOnAwake));
    particles.push_back(Field("loop", &P::loop));
    particles.push_back(Field("duration", &P::duration));
    particles.push_back(Field("rate", &P::rate));
    particles.push_back(Field("burst", &P::burst));
    particles.push_back(Field("lifetime", &P::lifetime));
    particles.push_back(Field("startSpeed", &P::startSpeed));
    particles.push_back(Vec3Field("direction", &P::direction));
    particles.push_back(Field("spreadDegrees", &P::spreadDegrees));
    particles.push_back(Field("startSize", &P::startSize));
    particles.push_back(Field("endSize", &P::endSize));
    particles.push_back(ColorField("startColor", &P::startColor));
    particles.push_back(ColorField("endColor", &P::endColor));
    particles.push_back(Field("maxParticles", &P::maxParticles));
    particles.push_back(Field("seed", &P::seed));
    particles.push_back(AssetRefField("texture", &P::texture));
    ComponentRegistry::Register<ParticleEmitter>(std::move(particles));
}

Rect SpriteRenderer::LocalBounds() const {
    if (sprite == nullptr || pixelsPerUnit <= 0) {
        return {};
    }
    const SpriteRect& r = sprite->rect();
    const float w = r.width / pixelsPerUnit, h = r.height / pixelsPerUnit;
    // The pivot is a fraction of the size: 200 x 100 pixels at 100 per unit with pivot 0.5, 0.5
    // gives {-1, -0.5, 2, 1}.
    return {-sprite->pivotX() * w, -sprite->pivotY() * h, w, h};
}

bool QuadRenderer::SetMesh(std::vector<Vertex> vertices, std::vector<int> indices) {
    if (indices.size() % 3 != 0) {
        return false;
    }
    // Everything is checked before either member is assigned, so a refused mesh leaves the old
    // vertices and indices matching.
    for (int i : indices) {
        if (i < 0 || static_cast<std::size_t>(i) >= vertices.size()) {
            return false;
        }
    }
    vertices_ = std::move(vertices);
    indices_ = std::move(indices);
    return true;
}

void ParticleEmitter::OnStart() {
    if (playOnAwake) {
        Play();
    }
}

void ParticleEmitter::OnFrame() {
    Simulate(static_cast<float>(Application::Instance().deltaTime()));
}

// Restarts emission but keeps particles already alive, which count against maxParticles when the
// burst is emitted.
void ParticleEmitter::Play() {
    playing_ = true;
    elapsed_ = 0;
    pending_ = 0;
    // Xorshift can't leave a zero state, so a zero seed becomes 1.
    state_ = seed != 0 ? seed : 1;
    for (int i = 0; i < burst; ++i) {
        Emit();
    }
}

void ParticleEmitter::Stop(bool clear) {
    playing_ = false;
    if (clear) {
        particles_.clear();
    }
}

float ParticleEmitter::Random01() {
    // xorshift32: small, fast and the same on every platform.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Keeps the top 24 bits, which a float holds exactly, so the result is in 0..1 with 1
    // excluded.
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleEmitter::Emit() {
    if (static_cast<int>(particles_.size()) >= maxParticles) {
        return;
    }
    // A direction within the spread cone around `direction`, turned about Z (the plane
    // the UI and 2D scenes live in).
    const Vec3 d = direction.Length() > 0 ? direction.Normalized() : Vec3{0, 1, 0};
    const float spread = spreadDegrees * std::numbers::pi_v<float> / 180;
    // Half the spread to either side: 90 degrees gives angles from -45 up to 45.
    const float angle = (Random01() * 2 - 1) * spread / 2;
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec3 v{d.x * c - d.y * s, d.x * s + d.y * c, d.z};
    Particle p;
    p.position = transform() != nullptr ? transform()->position() : Vec3{};
    p.velocity = v * startSpeed;
    p.size = startSize;
    p.color = startColor;
    particles_.push_back(p);
}

void ParticleEmitter::Simulate(float seconds) {
    if (seconds <= 0) {
        return;
    }
    for (Particle& p : particles_) {
        p.age += seconds;
        p.position = p.position + p.velocity * seconds;
        // Avoids dividing by a zero lifetime; such a particle jumps to its end look and is erased
        // just below.
        const float t = lifetime > 0 ? std::min(p.age / lifetime, 1.0f) : 1.0f;
        p.size = startSize + (endSize - startSize) * t;
        p.color = Lerp(startColor, endColor, t);
    }
    // Runs before emission, so expired particles free their places under maxParticles and new ones
    // are not advanced until the next step.
    std::erase_if(particles_, [this](const Particle& p) { return p.age >= lifetime; });
    if (!playing_) {
        return;
    }
    elapsed_ += seconds;
    pending_ += rate * seconds;
    // The fraction carries over: rate 10 at 0.25 s owes 2.5 and emits 2, then the next step's 3.0
    // emits 3. The debt is reduced even when Emit refuses at the limit, so no backlog bursts out
    // later.
    while (pending_ >= 1) {
        pending_ -= 1;
        Emit();
    }
    // Checked after emission, so the step that crosses the duration still emits for its full
    // length.
    if (!loop && elapsed_ >= duration) {
        playing_ = false;
    }
}

std::vector<Renderer*> RenderersIn(const SceneObject* object, bool includeInactive) {
    std::vector<Renderer*> out;
    if (object != nullptr) {
        Collect(object, includeInactive, out);
    }
    return out;
}

}  // namespace engine
