/*
 * Keeps a process-wide list of the graphics that exist, with slot_ tying each one to its index, so
 * that removal needs no search. Colour changes mark a graphic dirty when the value differs, and
 * hit tests go through the layout rectangle that OnCreate adds.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutRect.h"

namespace engine {
namespace {

std::vector<Graphic*>& Registry() {
    static std::vector<Graphic*> all;
    return all;
}

}  // namespace

Graphic::Graphic() {
    slot_ = Registry().size();
    Registry().push_back(this);
}

Graphic::~Graphic() {
    // Swap-remove: the last graphic takes this one's slot.
    std::vector<Graphic*>& all = Registry();
    Graphic* last = all.back();
    // If this graphic is itself the last, both writes land on its own slot and the pop still
    // removes it.
    all[slot_] = last;
    last->slot_ = slot_;
    all.pop_back();
}

const std::vector<Graphic*>& Graphic::All() {
    return Registry();
}

void Graphic::SetColor(Color color) {
    if (color != color_) {
        color_ = color;
        dirty_ = true;
    }
}

void Graphic::SetTint(Color tint) {
    if (tint != tint_) {
        tint_ = tint;
        dirty_ = true;
    }
}

void Graphic::OnCreate() {
    sceneObject()->AddComponent<LayoutRect>();
}

LayoutRect* Graphic::rect() const {
    return dynamic_cast<LayoutRect*>(transform());
}

Canvas* Graphic::canvas() const {
    return Canvas::Of(sceneObject());
}

bool Graphic::HitTest(Vec2 screenPoint) const {
    const LayoutRect* r = rect();
    return r != nullptr && r->ContainsPlanePoint(screenPoint);
}

}  // namespace engine
