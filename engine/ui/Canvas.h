#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"
#include "engine/ui/SortingLayers.h"

namespace engine {

class LayoutRect;

// The root of a drawn UI tree. A top-level canvas covers the screen: its rectangle is
// fitted to the screen size each UI pass, scaled by its scale factor. A nested canvas
// (one below another) draws with its parent canvas's sorting layer and order unless it
// overrides sorting, in which case its own layer and order place it (and everything
// below it) in the drawing order on their own.
class Canvas : public Component {
    CORVANE_COMPONENT("Canvas")

  public:
    enum class ScaleMode {
        ConstantPixelSize,    // one UI unit is `scaleFactor` pixels
        ScaleWithScreenSize,  // the reference resolution is fitted to the screen
    };

    Canvas();
    ~Canvas() override;

    std::string sortingLayerName = "Default";
    int sortingOrder = 0;
    bool overrideSorting = false;
    ScaleMode scaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;
    Vec2 referenceResolution{1280, 720};
    // With ScaleWithScreenSize: 0 matches the width, 1 the height, between blends them
    // (geometrically).
    float matchWidthOrHeight = 0;

    void OnCreate() override;
    void OnDestroyed() override;

    LayoutRect* rect() const;
    // The nearest enabled canvas above this one, or null for a top-level canvas.
    Canvas* parentCanvas() const;
    bool isRootCanvas() const { return parentCanvas() == nullptr; }
    Canvas* rootCanvas();
    // The layer and order this canvas's contents draw with.
    int effectiveSortingLayer() const;
    int effectiveSortingOrder() const;
    // Pixels per UI unit of a top-level canvas for the given screen size.
    float ScaleFor(Vec2 screen) const;
    // Lays a top-level canvas over a screen of that size (nested canvases keep their own
    // layout). Values are written only when they change, so a still screen leaves the
    // layout cached.
    void FitToScreen(Vec2 screen);

    // The nearest enabled canvas on `object` or above it.
    static Canvas* Of(const SceneObject* object);
    // Every canvas that exists, in creation order.
    static const std::vector<Canvas*>& All();
};

}  // namespace engine
