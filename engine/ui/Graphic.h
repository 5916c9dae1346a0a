#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/math/Vector.h"
#include "engine/ui/UiFields.h"

namespace engine {

class Canvas;
class LayoutRect;

// The base of everything a canvas draws (images, text labels): a colour, whether the
// graphic is a target of pointer hit tests, and a dirty flag the renderer clears once it
// has rebuilt the graphic's geometry. A graphic lives on a UI object: adding one gives
// its object a layout rectangle.
class Graphic : public Component {
  public:
    Graphic();
    ~Graphic() override;
    // Every graphic that exists (in no particular order): what hit tests go through.
    static const std::vector<Graphic*>& All();

    // The graphic's own colour: what templates, scripts and tweens set.
    Color color() const { return color_; }
    void SetColor(Color color);
    // The tint a widget's colour transition lays over the graphic (white: none), kept
    // apart from its own colour so that a transition never undoes it.
    Color tint() const { return tint_; }
    void SetTint(Color tint);
    // What is drawn: the own colour times the tint.
    Color drawnColor() const { return color_ * tint_; }
    // Pointer events find this graphic (see the event system).
    bool hitTestTarget = true;

    void OnCreate() override;

    LayoutRect* rect() const;
    // The nearest enabled canvas on the object or above it; null outside any canvas.
    Canvas* canvas() const;

    bool dirty() const { return dirty_; }
    void SetDirty() { dirty_ = true; }
    void ClearDirty() { dirty_ = false; }

    // Whether a screen point falls on the graphic: by default inside its rectangle
    // (border included); an image filled part way is hit only on the filled part.
    virtual bool HitTest(Vec2 screenPoint) const;

    // The serialized fields every graphic has ("color", "hitTestTarget"), for a
    // subclass's registration.
    template <class T>
    static std::vector<ComponentField> Fields() {
        return {Checked(Field<T>(
                            "color", [](const T& g) { return ColorToJson(g.color()); },
                            [](T& g, const nlohmann::json& v) { g.SetColor(ColorFromJson(v)); }),
                        [](const nlohmann::json& v) { ColorFromJson(v); }),
                Checked(Field<T>(
                            "hitTestTarget", [](const T& g) { return g.hitTestTarget; },
                            [](T& g, const nlohmann::json& v) { g.hitTestTarget = v.get<bool>(); }),
                        [](const nlohmann::json& v) { (void)v.get<bool>(); })};
    }

  private:
    Color color_{1, 1, 1, 1};
    Color tint_{1, 1, 1, 1};
    bool dirty_ = true;
    std::size_t slot_ = 0;  // index in All()
};

}  // namespace engine
