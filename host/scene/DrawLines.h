#pragma once

#include <map>
#include <memory>

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "host/assets/EffectPool.h"

namespace engine {
class LayoutRect;
}

namespace Corvane {

class PanelManager;

// Draws straight lines between points of a UI map out of instances of a line template (a
// UI object with a layout rectangle and an image) taken from the panel manager's effect
// pool and returned to it (`mgr`, through its EffectPool interface): each line is stretched
// between its two points, centred and turned, and shortened so that it starts at the edge
// of the rectangle of half-size `rect_size` around its start point and keeps `sub_len`
// off both ends. Lines are addressed by the index DrawLine returns.
class DrawLines : public engine::Component {
    CORVANE_COMPONENT("DrawLines")

  public:
    static constexpr float angle_to_degree = 57.2957763671875f;

    std::shared_ptr<engine::ObjectTemplate> tex;
    float width = 5;
    float sub_len = 5;
    engine::Vec2 rect_size;
    int linecount = 0;  // the index of the next line
    engine::Ref<PanelManager> mgr;
    std::map<int, engine::Ref<engine::SceneObject>> all_lines;

    // A line from `a` to `b` (points in this object's local space); its index. Throws when
    // there is no line template or the template has no layout rectangle.
    int DrawLine(engine::Vec3 a, engine::Vec3 b);
    // Returns the line to the pool; an unknown index is ignored.
    void RemoveLine(int index);
    void RemoveAll();
    // The line's rectangle; null for an index not drawn (or removed).
    engine::LayoutRect* GetLineRect(int index) const;
    // Shows `percent` (0..1) of the line's length through its image's fill amount.
    void SetLinePercent(int index, float percent);

    void OnStart() override;

  private:
    // The panel manager's pool; throws when there is no panel manager.
    EffectPool& Pool();
    // Returns a line to the pool (destroys it once there is no panel manager).
    void Collect(engine::SceneObject* line);
};

}  // namespace Corvane
