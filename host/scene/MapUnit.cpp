/*
 * Names a map unit's object and turns its grid cell and extent into UI units.
 */
#include "host/scene/MapUnit.h"

#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/ui/LayoutRect.h"

namespace Corvane {

void MapUnit::SetHead(const std::string& head) {
    const std::string& current = sceneObject()->name();
    // A name shorter than the prefix counts as not having it; an empty prefix changes nothing.
    if (current.compare(0, head.size(), head) != 0) {
        sceneObject()->setName(head + current);
    }
}

void MapUnit::SetSizeAndPos() {
    auto* rect = dynamic_cast<engine::LayoutRect*>(sceneObject()->transform());
    if (rect == nullptr) {
        engine::log::Warning("MapUnit.SetSizeAndPos: \"" + sceneObject()->name() +
                             "\" has no layout rectangle");
        return;
    }
    rect->SetPivot({0, 0});
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({0, 0});
    // At 120 units per cell, a 2 by 3 unit at cell (1, 2) becomes 240 by 360 at (120, 240).
    rect->SetSize({static_cast<float>(size.x) * r, static_cast<float>(size.y) * r});
    rect->SetLocalPosition(
        {static_cast<float>(position.x) * r, static_cast<float>(position.y) * r, 0});
}

}  // namespace Corvane
