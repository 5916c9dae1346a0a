#pragma once

#include <optional>
#include <vector>

#include "engine/math/Vector.h"
#include "engine/render/GraphicMesh.h"

namespace engine {

class Camera;
class Renderer;

// What one camera sees on a frame of `width` x `height` pixels: world points to view
// space (x right, y up, z along the view) and on to frame pixels from the top-left
// corner. Orthographic cameras show `orthographicSize` world units above and below the
// view's centre; perspective ones their vertical field of view.
class CameraView {
  public:
    CameraView(const Camera& camera, int width, int height);

    Vec3 ToView(Vec3 world) const { return view_.Point(world); }
    // The frame position of a view-space point; none when it lies outside the camera's
    // near and far limits.
    std::optional<Vec2> ToFrame(Vec3 viewPoint) const;
    float nearClip() const { return near_; }
    float farClip() const { return far_; }
    // How far from the camera a world point is along the view.
    float Depth(Vec3 world) const { return ToView(world).z; }

    // Appends the triangles of `renderer` (a sprite, a quad mesh or the particles of an
    // emitter) as seen by the camera. A triangle that crosses the near or far limit is
    // cut along it.
    void AppendMesh(const Renderer& renderer, std::vector<GraphicMesh::Part>& out) const;

  private:
    Affine3 view_;
    bool orthographic_;
    float halfHeight_;  // of the view at distance 1 (perspective) or in world units
    float aspect_;
    float near_;
    float far_;
    float width_;
    float height_;
};

}  // namespace engine
