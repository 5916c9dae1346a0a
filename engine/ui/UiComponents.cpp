/*
 * Registers the UI component types and copies between components the references they hold at run
 * time. Registration must run before code looks these types up in the registry. CopyUiReferences
 * matters for images because their asset fields read back as null, so copying field values alone
 * would lose the sprite or texture.
 */
#include "engine/ui/UiComponents.h"

#include "engine/render/Renderers.h"
#include "engine/ui/Image.h"
#include "engine/ui/text/TextLabel.h"

namespace engine {

// Explicit rather than static-initialiser registration: the engine is a static
// library, and an object file nothing refers to by symbol would never be linked in.
void RegisterUiComponents() {
    // The static's initialiser runs once, so repeated calls register nothing twice.
    static const bool registered = [] {
        detail::RegisterCanvas();
        detail::RegisterImage();
        detail::RegisterInteractionGroup();
        detail::RegisterRectMask();
        detail::RegisterEventSystem();
        detail::RegisterEventTrigger();
        detail::RegisterButton();
        detail::RegisterToggle();
        detail::RegisterInputField();
        detail::RegisterSlider();
        detail::RegisterDropdown();
        detail::RegisterScrollView();
        detail::RegisterRenderers();
        detail::RegisterRecyclingList();
        RegisterTextComponents();
        return true;
    }();
    (void)registered;
}

void CopyUiReferences(const Component& from, Component& to) {
    if (const auto* image = dynamic_cast<const Image*>(&from)) {
        // Both components must be of the same kind: a reference cast that fails throws
        // std::bad_cast.
        auto& copy = dynamic_cast<Image&>(to);
        copy.SetSprite(image->sprite());
        // With a sprite set, texture() returns the sprite's texture, so it is copied just when it
        // is the one set directly.
        if (image->sprite() == nullptr) {
            copy.SetTexture(image->texture());
        }
    } else if (const auto* sprite = dynamic_cast<const SpriteRenderer*>(&from)) {
        dynamic_cast<SpriteRenderer&>(to).sprite = sprite->sprite;
    } else if (const auto* quad = dynamic_cast<const QuadRenderer*>(&from)) {
        auto& copy = dynamic_cast<QuadRenderer&>(to);
        copy.texture = quad->texture;
        copy.SetMesh(quad->vertices(), quad->indices());
    } else if (const auto* particles = dynamic_cast<const ParticleEmitter*>(&from)) {
        dynamic_cast<ParticleEmitter&>(to).texture = particles->texture;
    } else if (const auto* label = dynamic_cast<const TextLabel*>(&from)) {
        dynamic_cast<TextLabel&>(to).SetFont(label->font());
    }
}

}  // namespace engine
