#include "engine/ui/Graphic.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/LayoutRect.h"

namespace engine {

void Graphic::SetColor(Color color) {
    if (color != color_) {
        color_ = color;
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
