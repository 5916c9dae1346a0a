#pragma once

#include "engine/math/Vector.h"
#include "engine/render/GraphicMesh.h"
#include "engine/render/RenderBackend.h"

namespace engine {

// Draws every enabled top-level canvas of the scene into a frame of the backend, in
// drawing order: sorting layer, then order (a nested canvas with override sorting places
// its subtree on its own), then hierarchy order within a canvas. Images draw their
// geometry (simple, sliced or filled) and text labels their glyphs from the glyph atlas,
// tinted by their colour times the alpha of the interaction groups above them, cut to
// the masks above them. Consecutive graphics with the same texture and mask go to the
// backend as one draw; a graphic's mesh is kept until something it is made from changes.
class CanvasRenderer {
  public:
    static void DrawFrame(RenderBackend& backend, Vec2 screen, Color clear);

    // Draws a frame with the current backend in every frame's render phase, at the
    // screen's size, until Detach; screen capture reads the backend's last frame.
    static void Attach(Color clear = {0, 0, 0, 1});
    static void Detach();

    // The graphics' meshes kept between frames.
    static const GraphicMeshCache& meshes();
};

}  // namespace engine
