/*
 * Draws lines as stretched and turned template instances borrowed from the panel manager's pool.
 * DrawLine gets an instance, lays out its rectangle and files it in all_lines under a new index;
 * the other calls look lines up by that index. Removing a line hands its instance back through
 * Collect and drops the entry. The entries are references that may resolve to null if a line is
 * destroyed elsewhere, so lookups check for that.
 */
#include "host/scene/DrawLines.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/core/SceneObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "host/assets/PanelManager.h"
#include "host/framework/Facade.h"
#include "host/scene/VectorFunction.h"

namespace Corvane {

using engine::SceneObject;

void DrawLines::OnStart() {
    mgr = engine::Ref<PanelManager>(AppFacade::Instance().GetManager<PanelManager>("PanelManager"));
}

// The manager is looked up here only while the start step has not yet run; after that a missing
// manager leads straight to the exception.
EffectPool& DrawLines::Pool() {
    if (!started() && mgr.Get() == nullptr) {
        OnStart();  // used in the frame the component was added
    }
    PanelManager* manager = mgr.Get();
    if (manager == nullptr) {
        throw std::runtime_error("DrawLines: there is no panel manager to take lines from");
    }
    return *manager;
}

int DrawLines::DrawLine(engine::Vec3 a, engine::Vec3 b) {
    if (tex == nullptr || !tex->IsAlive()) {
        throw std::invalid_argument("DrawLines.DrawLine: there is no line template (tex)");
    }
    EffectPool& pool = Pool();
    const std::string noRect =
        "DrawLines.DrawLine: the line template \"" + tex->name() + "\" has no layout rectangle";
    SceneObject* line = nullptr;
    try {
        line = pool.CreateEffect(transform(), tex, true);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(noRect);  // the panel manager refuses such templates
    }
    if (line == nullptr) {
        throw std::runtime_error("DrawLines.DrawLine: the line template \"" + tex->name() +
                                 "\" could not be instantiated");
    }
    auto* rect = dynamic_cast<engine::LayoutRect*>(line->transform());
    if (rect == nullptr) {
        // The instance goes back before the throw; otherwise it would stay in the scene with no
        // index to remove it by.
        pool.CollectEffect(line);
        throw std::invalid_argument(noRect);
    }
    const int length = VectorFunction::GetRectDis(rect_size, {a.x, a.y}, {b.x, b.y});
    // The gap is taken off both ends: a measured length of 100 with sub_len 5 gives a rectangle 90
    // long.
    rect->SetSizeDelta({static_cast<float>(length) - 2 * sub_len, width});
    rect->SetLocalPosition((a + b) * 0.5f);
    // atan2 of a zero-length line is 0: it lies along x.
    const float angle = std::atan2(b.y - a.y, b.x - a.x);
    // From (0, 0) to (10, 10) the angle is about 0.785 radians, so the rectangle turns 45 degrees
    // about z.
    rect->SetLocalEulerAngles({0, 0, angle * angle_to_degree});

    // The index is taken only after every check has passed, so a failed draw uses none up.
    // Removing lines never lowers the counter, so an old index does not come to mean a newer line.
    const int index = linecount++;
    all_lines[index] = engine::Ref<SceneObject>(line);
    line->setName("line_" + std::to_string(index));
    return index;
}

void DrawLines::RemoveLine(int index) {
    auto it = all_lines.find(index);
    if (it == all_lines.end()) {
        return;
    }
    Collect(it->second.Get());
    all_lines.erase(it);
}

void DrawLines::RemoveAll() {
    for (auto& [index, line] : all_lines) {
        Collect(line.Get());
    }
    all_lines.clear();
}

// The reference is tested directly instead of through Pool, which would throw once the manager is
// gone and stop the removal.
void DrawLines::Collect(SceneObject* line) {
    if (PanelManager* manager = mgr.Get()) {
        EffectPool& pool = *manager;
        pool.CollectEffect(line);
    } else {
        engine::Destroy(line);  // the panel manager went away: nothing to return it to
    }
}

engine::LayoutRect* DrawLines::GetLineRect(int index) const {
    auto it = all_lines.find(index);
    SceneObject* line = it != all_lines.end() ? it->second.Get() : nullptr;
    return line != nullptr ? dynamic_cast<engine::LayoutRect*>(line->transform()) : nullptr;
}

// An unknown index, a destroyed line or one without an image is silently ignored. The value is
// passed on as given, with no clamping here.
void DrawLines::SetLinePercent(int index, float percent) {
    auto it = all_lines.find(index);
    SceneObject* line = it != all_lines.end() ? it->second.Get() : nullptr;
    if (auto* image = line != nullptr ? line->GetComponent<engine::Image>() : nullptr) {
        image->SetFillAmount(percent);
    }
}

}  // namespace Corvane
