// Script registration of input (module Engine): the input state scripts read, the
// script-side input helper that queues pointer, key and text events exactly as the
// window backend does (so script-driven UI tests press, drag and type), and the sprite,
// quad and particle renderers.
#include <string>

#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/input/Input.h"
#include "engine/render/Renderers.h"
#include "host/bind/Surface.h"

namespace Corvane {

using binding::ClassBuilder;
using engine::Input;
using engine::Vec2;

// Events go in through one group of functions and state comes out through the other. Because
// queued events wait for the next frame, a script that calls Press and then GetMouseButton in the
// same frame does not see that press yet; a test has to let a frame pass between acting and
// checking.
void BindUiInput(binding::Registry& reg) {
    // Pointer functions come in two forms: without an id they leave the choice of pointer to the
    // engine's default, and with one they act on that pointer, which allows several at once.
    // GetMouseButton passes its number to pointerHeld as a pointer id.
    ClassBuilder<Input>(reg, "Input")
        // Queueing: each event is taken at the start of the next frame.
        .Static(
            "Press", +[](Vec2 at) { Input::PressPointer(at); },
            +[](Vec2 at, int id) { Input::PressPointer(at, id); })
        .Static(
            "Move", +[](Vec2 to) { Input::MovePointer(to); },
            +[](Vec2 to, int id) { Input::MovePointer(to, id); })
        .Static(
            "Release", +[](Vec2 at) { Input::ReleasePointer(at); },
            +[](Vec2 at, int id) { Input::ReleasePointer(at, id); })
        .Static(
            "Scroll", +[](Vec2 at, Vec2 steps) { Input::Scroll(at, steps); })
        .Static(
            "PressKey", +[](const std::string& key) { Input::PressKey(key); })
        .Static(
            "ReleaseKey", +[](const std::string& key) { Input::ReleaseKey(key); })
        .Static(
            "Type", +[](const std::string& text) { Input::TypeText(text); })
        // State.
        .StaticProperty(
            "mousePosition", +[] { return Input::pointerPosition(); })
        .StaticProperty(
            "inputString", +[] { return Input::frameText(); })
        .Static(
            "GetMouseButton", +[](int id) { return Input::pointerHeld(id); })
        .Static(
            "GetKey", +[](const std::string& key) { return Input::GetKey(key); })
        .Static(
            "GetKeyDown", +[](const std::string& key) { return Input::GetKeyDown(key); })
        .Static(
            "GetKeyUp", +[](const std::string& key) { return Input::GetKeyUp(key); })
        .Static(
            "GetAxis", +[](const std::string& name) { return Input::GetAxis(name); });
}

// Renderer is registered first because the other three name it as their base and take their
// sorting and visibility members from it. BindUi calls this function.
void BindRenderers(binding::Registry& reg) {
    using engine::ParticleEmitter;
    using engine::Renderer;
    using engine::SpriteRenderer;
    // sortingLayerIndex and isVisible are answers computed by the engine and have no setter; a
    // script changes the layer by assigning sortingLayerName.
    ClassBuilder<Renderer, engine::Component>(reg, "Renderer")
        .Property(
            "sortingLayerName", +[](Renderer& r) { return r.sortingLayerName; },
            +[](Renderer& r, const std::string& name) { r.sortingLayerName = name; })
        .Property(
            "sortingOrder", +[](Renderer& r) { return r.sortingOrder; },
            +[](Renderer& r, int order) { r.sortingOrder = order; })
        .Property("sortingLayerIndex", &Renderer::sortingLayerIndex)
        .Property("isVisible", &Renderer::isVisible);

    // Colour and flips are plain fields, written without any call into the renderer.
    ClassBuilder<SpriteRenderer, Renderer>(reg, "SpriteRenderer")
        .Property(
            "color", +[](SpriteRenderer& r) { return r.color; },
            +[](SpriteRenderer& r, engine::Color c) { r.color = c; })
        .Property(
            "flipX", +[](SpriteRenderer& r) { return r.flipX; },
            +[](SpriteRenderer& r, bool on) { r.flipX = on; })
        .Property(
            "flipY", +[](SpriteRenderer& r) { return r.flipY; },
            +[](SpriteRenderer& r, bool on) { r.flipY = on; });

    // Has a colour property of its own because Renderer registers none, so the one on
    // SpriteRenderer is not shared.
    ClassBuilder<engine::QuadRenderer, Renderer>(reg, "QuadRenderer")
        .Property(
            "color", +[](engine::QuadRenderer& r) { return r.color; },
            +[](engine::QuadRenderer& r, engine::Color c) { r.color = c; });

    // isPlaying is read-only and changes through Play and Stop. particleCount is taken from the
    // size of the particle list at each read, cast from an unsigned size to int. Stop without an
    // argument leaves it to the engine's default whether existing particles are cleared; passing a
    // boolean decides it.
    ClassBuilder<ParticleEmitter, Renderer>(reg, "ParticleEmitter")
        .Property("isPlaying", &ParticleEmitter::isPlaying)
        .Property(
            "particleCount",
            +[](ParticleEmitter& p) { return static_cast<int>(p.particles().size()); })
        .Property(
            "rate", +[](ParticleEmitter& p) { return p.rate; },
            +[](ParticleEmitter& p, float r) { p.rate = r; })
        .Property(
            "loop", +[](ParticleEmitter& p) { return p.loop; },
            +[](ParticleEmitter& p, bool on) { p.loop = on; })
        .Method("Play", &ParticleEmitter::Play)
        .Method(
            "Stop", +[](ParticleEmitter& p) { p.Stop(); },
            +[](ParticleEmitter& p, bool clear) { p.Stop(clear); })
        .Method("Simulate", &ParticleEmitter::Simulate);
}

}  // namespace Corvane
