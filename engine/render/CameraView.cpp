/*
 * Turns sprites, quad meshes and particles into textured triangles in frame pixels, as one camera
 * sees them. The constructor takes the camera's placement, limits and frame size once, so a camera
 * changed afterwards needs a new view. AppendMesh brings a renderer's corners to view space and
 * gives them to AddTriangles, which projects them with ToFrame and cuts triangles at the near and
 * far limits. Nothing is cut at the frame's sides, so vertices may lie outside the frame. A call
 * appends at most one part.
 */
#include "engine/render/CameraView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/assets/Asset.h"
#include "engine/core/Transform.h"
#include "engine/physics/Camera.h"
#include "engine/render/Renderers.h"

namespace engine {

namespace {

Color Multiply(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// A corner of a triangle in view space, with what is interpolated along its edges.
struct Corner {
    Vec3 p;
    Color c;
    Vec2 uv;
};

// The point a fraction t of the way from a to b: 0 gives a, 1 gives b. Position, colour and
// texture coordinates are mixed in view space, before projection, so all three must use the same
// t.
Corner Between(const Corner& a, const Corner& b, float t) {
    return {a.p + (b.p - a.p) * t,
            {a.c.r + (b.c.r - a.c.r) * t, a.c.g + (b.c.g - a.c.g) * t, a.c.b + (b.c.b - a.c.b) * t,
             a.c.a + (b.c.a - a.c.a) * t},
            a.uv + (b.uv - a.uv) * t};
}

// The part of a convex polygon on the side of the plane z = limit that `keepAbove` says.
std::vector<Corner> Cut(const std::vector<Corner>& in, float limit, bool keepAbove) {
    // Walks the edges in order, keeping each corner inside and adding a point wherever an edge
    // crosses the plane, so the result stays convex with its corners in the same order. It is
    // empty when every corner is outside.
    std::vector<Corner> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Corner& a = in[i];
        const Corner& b = in[(i + 1) % in.size()];
        // Signed distances to the plane, positive on the side that is kept. A corner exactly on
        // the plane counts as inside.
        const float da = keepAbove ? a.p.z - limit : limit - a.p.z;
        const float db = keepAbove ? b.p.z - limit : limit - b.p.z;
        if (da >= 0) {
            out.push_back(a);
        }
        if ((da >= 0) != (db >= 0)) {
            // One distance is negative and the other is not, so the divisor is never zero. With
            // limit 1, a at z = 3 and b at z = 0, da is 2 and db is -1; t is 2/3 and the new
            // corner lands on z = 1.
            out.push_back(Between(a, b, da / (da - db)));
        }
    }
    return out;
}

// Adds the triangles of view-space corners `points` (with colours and texture
// coordinates, v from the bottom) to `part`. A triangle that crosses the near or far
// limit is cut along it, so a ground plane reaching past the camera still shows its
// visible part.
void AddTriangles(const CameraView& view, const std::vector<Vec3>& points,
                  const std::vector<Color>& colors, const std::vector<Vec2>& uvs,
                  const std::vector<int>& indices, GraphicMesh::Part& part) {
    // For each input corner, its index in part.vertices once projected, so corners shared by
    // triangles are stored once.
    std::vector<int> slot(points.size(), -2);  // -2 not projected yet, -1 not visible
    auto project = [&](int i) {
        if (slot[i] == -2) {
            const std::optional<Vec2> p = view.ToFrame(points[i]);
            if (!p) {
                slot[i] = -1;
            } else {
                // Must be read before the push, when the size is the new vertex's index. It counts
                // from the start of the part, which may already hold vertices.
                slot[i] = static_cast<int>(part.vertices.size());
                part.vertices.push_back({*p, colors[i], Vec2{uvs[i].x, 1 - uvs[i].y}});
            }
        }
        return slot[i];
    };
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const int ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
        const int a = project(ia), b = project(ib), c = project(ic);
        if (a >= 0 && b >= 0 && c >= 0) {
            part.indices.insert(part.indices.end(), {a, b, c});
            continue;
        }
        // Three corners outside do not prove the triangle invisible, since it may reach from
        // before the near limit to beyond the far one. It is therefore cut, and one that lies
        // wholly outside leaves an empty polygon.
        std::vector<Corner> polygon = {{points[ia], colors[ia], uvs[ia]},
                                       {points[ib], colors[ib], uvs[ib]},
                                       {points[ic], colors[ic], uvs[ic]}};
        polygon = Cut(Cut(polygon, view.nearClip(), true), view.farClip(), false);
        const int first = static_cast<int>(part.vertices.size());
        int placed = 0;
        for (const Corner& corner : polygon) {
            // Cut corners lie on the limits; rounding may put them a hair outside.
            Vec3 p = corner.p;
            p.z = std::clamp(p.z, view.nearClip(), view.farClip());
            if (const std::optional<Vec2> f = view.ToFrame(p)) {
                part.vertices.push_back({*f, corner.c, Vec2{corner.uv.x, 1 - corner.uv.y}});
                ++placed;
            }
        }
        // A fan around the first corner: 4 placed corners give (0, 1, 2) and (0, 2, 3), offset by
        // `first`. Fewer than 3 give no triangle.
        for (int k = 1; k + 1 < placed; ++k) {
            part.indices.insert(part.indices.end(), {first, first + k, first + k + 1});
        }
    }
}

// A quad without vertices is drawn as a unit square centred on its origin, with its own indices
// ignored. Vertex colours are multiplied by the quad's colour.
void AppendQuadMesh(const CameraView& view, const Affine3& world, const QuadRenderer& quad,
                    GraphicMesh::Part& part) {
    static const std::vector<QuadRenderer::Vertex> kUnitQuad = {
        {{-0.5f, -0.5f, 0}, {0, 0}, {1, 1, 1, 1}},
        {{-0.5f, 0.5f, 0}, {0, 1}, {1, 1, 1, 1}},
        {{0.5f, 0.5f, 0}, {1, 1}, {1, 1, 1, 1}},
        {{0.5f, -0.5f, 0}, {1, 0}, {1, 1, 1, 1}}};
    static const std::vector<int> kUnitIndices = {0, 1, 2, 0, 2, 3};
    const bool unit = quad.vertices().empty();
    const std::vector<QuadRenderer::Vertex>& vertices = unit ? kUnitQuad : quad.vertices();
    std::vector<Vec3> points;
    std::vector<Color> colors;
    std::vector<Vec2> uvs;
    for (const QuadRenderer::Vertex& v : vertices) {
        points.push_back(view.ToView(world.Point(v.position)));
        colors.push_back(Multiply(v.color, quad.color));
        uvs.push_back(v.uv);
    }
    AddTriangles(view, points, colors, uvs, unit ? kUnitIndices : quad.indices(), part);
}

}  // namespace

CameraView::CameraView(const Camera& camera, int width, int height)
    : orthographic_(camera.orthographic),
      aspect_(static_cast<float>(width) / static_cast<float>(height > 0 ? height : 1)),
      near_(camera.nearClip),
      far_(camera.farClip),
      width_(static_cast<float>(width)),
      height_(static_cast<float>(height)) {
    // The inverse of the camera's world matrix takes world points to view space. A matrix that
    // cannot be inverted, such as one with a zero scale, leaves the default Affine3.
    view_ = Transform::WorldMatrixOf(camera.sceneObject()).Inverse().value_or(Affine3{});
    // Dividing by 360 instead of 180 halves the angle: a field of view of 60 degrees gives
    // tan(30°), about 0.577.
    halfHeight_ = orthographic_ ? camera.orthographicSize
                                : std::tan(camera.fieldOfView * std::numbers::pi_v<float> / 360.0f);
    // Written as a negation so that NaN is caught as well as zero and negative sizes; ToFrame
    // divides by this value.
    if (!(halfHeight_ > 0)) {
        halfHeight_ = 1;
    }
}

std::optional<Vec2> CameraView::ToFrame(Vec3 v) const {
    if (v.z < near_ || v.z > far_) {
        return std::nullopt;
    }
    // In perspective the visible half height grows with distance, which makes far things smaller.
    // For an orthographic size of 5 on an 800 x 600 frame, the view point (0, 5) lands on pixel
    // (400, 0) and (0, -5) on (400, 600).
    const float scale = orthographic_ ? halfHeight_ : halfHeight_ * v.z;
    const float nx = v.x / (scale * aspect_);
    const float ny = v.y / scale;
    return Vec2{(nx + 1) * 0.5f * width_, (1 - ny) * 0.5f * height_};
}

void CameraView::AppendMesh(const Renderer& renderer, std::vector<GraphicMesh::Part>& out) const {
    const Affine3 world = Transform::WorldMatrixOf(renderer.sceneObject());
    GraphicMesh::Part part;
    if (const auto* sprite = dynamic_cast<const SpriteRenderer*>(&renderer)) {
        const Rect r = sprite->LocalBounds();
        if (r.width <= 0 || r.height <= 0) {
            return;
        }
        const std::shared_ptr<Texture>& texture = sprite->sprite->texture();
        part.texture = texture;
        // The whole texture, kept when there is no texture or it has no size to divide by.
        // Otherwise a sprite at x = 64, 32 wide, on a texture 256 wide spans u from 0.25 to 0.375.
        Rect uv{0, 0, 1, 1};
        if (texture != nullptr && texture->width() > 0 && texture->height() > 0) {
            const SpriteRect& s = sprite->sprite->rect();
            const float tw = static_cast<float>(texture->width());
            const float th = static_cast<float>(texture->height());
            uv = {s.x / tw, s.y / th, s.width / tw, s.height / th};
        }
        // Flipping swaps the texture coordinates and leaves the corners alone, so the sprite keeps
        // its place and bounds.
        float u0 = uv.x, u1 = uv.x + uv.width, v0 = uv.y, v1 = uv.y + uv.height;
        if (sprite->flipX) {
            std::swap(u0, u1);
        }
        if (sprite->flipY) {
            std::swap(v0, v1);
        }
        // Lower left, upper left, upper right, lower right; `uvs` and the indices below rely on
        // this order.
        const std::vector<Vec3> points = {ToView(world.Point({r.x, r.y, 0})),
                                          ToView(world.Point({r.x, r.y + r.height, 0})),
                                          ToView(world.Point({r.x + r.width, r.y + r.height, 0})),
                                          ToView(world.Point({r.x + r.width, r.y, 0}))};
        const std::vector<Color> colors(4, sprite->color);
        const std::vector<Vec2> uvs = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
        AddTriangles(*this, points, colors, uvs, {0, 1, 2, 0, 2, 3}, part);
    } else if (const auto* quad = dynamic_cast<const QuadRenderer*>(&renderer)) {
        part.texture = quad->texture;
        AppendQuadMesh(*this, world, *quad, part);
    } else if (const auto* emitter = dynamic_cast<const ParticleEmitter*>(&renderer)) {
        // Each particle is a square facing the camera, `size` world units across.
        part.texture = emitter->texture;
        std::vector<Vec3> points;
        std::vector<Color> colors;
        std::vector<Vec2> uvs;
        std::vector<int> indices;
        for (const ParticleEmitter::Particle& p : emitter->particles()) {
            // Particle positions are taken as world points, so the emitter's own matrix is not
            // applied. Offsetting the corners in view space turns the square to the camera and
            // gives all four the same depth, so the near and far limits keep or drop a particle
            // whole.
            const Vec3 c = ToView(p.position);
            const float h = p.size / 2;
            // Four corners per particle: the second one starts at 4 and uses 4, 5, 6 and 4, 6, 7.
            const int first = static_cast<int>(points.size());
            points.insert(points.end(), {Vec3{c.x - h, c.y - h, c.z}, Vec3{c.x - h, c.y + h, c.z},
                                         Vec3{c.x + h, c.y + h, c.z}, Vec3{c.x + h, c.y - h, c.z}});
            colors.insert(colors.end(), 4, p.color);
            uvs.insert(uvs.end(), {Vec2{0, 0}, Vec2{0, 1}, Vec2{1, 1}, Vec2{1, 0}});
            indices.insert(indices.end(),
                           {first, first + 1, first + 2, first, first + 2, first + 3});
        }
        AddTriangles(*this, points, colors, uvs, indices, part);
    }
    // Nothing is appended when no triangle is left, as when everything lies beyond the limits or
    // the renderer is of none of the kinds above.
    if (!part.indices.empty()) {
        out.push_back(std::move(part));
    }
}

}  // namespace engine
