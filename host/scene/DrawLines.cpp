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

void DrawLines::OnDestroyed() {
    if (ownPool_ != nullptr) {
        ownPool_->Clear();
    }
}

EffectPool& DrawLines::Pool() {
    if (auto* pool = dynamic_cast<EffectPool*>(mgr.Get())) {
        return *pool;
    }
    if (ownPool_ == nullptr) {
        ownPool_ = std::make_unique<TemplatePool>();
    }
    return *ownPool_;
}

int DrawLines::DrawLine(engine::Vec3 a, engine::Vec3 b) {
    if (tex == nullptr || !tex->IsAlive()) {
        throw std::invalid_argument("DrawLines.DrawLine: there is no line template (tex)");
    }
    if (!started() && mgr.Get() == nullptr) {
        OnStart();  // drawn in the frame the component was added
    }
    EffectPool& pool = Pool();
    SceneObject* line = pool.CreateEffect(transform(), tex, true);
    if (line == nullptr) {
        throw std::runtime_error("DrawLines.DrawLine: the line template \"" + tex->name() +
                                 "\" could not be instantiated");
    }
    auto* rect = dynamic_cast<engine::LayoutRect*>(line->transform());
    if (rect == nullptr) {
        pool.CollectEffect(line);
        throw std::invalid_argument("DrawLines.DrawLine: the line template \"" + tex->name() +
                                    "\" has no layout rectangle");
    }
    const int length = VectorFunction::GetRectDis(rect_size, {a.x, a.y}, {b.x, b.y});
    rect->SetSizeDelta({static_cast<float>(length) - 2 * sub_len, width});
    rect->SetLocalPosition((a + b) * 0.5f);
    // atan2 of a zero-length line is 0: it lies along x.
    const float angle = std::atan2(b.y - a.y, b.x - a.x);
    rect->SetLocalEulerAngles({0, 0, angle * angle_to_degree});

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
    Pool().CollectEffect(it->second.Get());
    all_lines.erase(it);
}

void DrawLines::RemoveAll() {
    EffectPool& pool = Pool();
    for (auto& [index, line] : all_lines) {
        pool.CollectEffect(line.Get());
    }
    all_lines.clear();
}

engine::LayoutRect* DrawLines::GetLineRect(int index) const {
    auto it = all_lines.find(index);
    SceneObject* line = it != all_lines.end() ? it->second.Get() : nullptr;
    return line != nullptr ? dynamic_cast<engine::LayoutRect*>(line->transform()) : nullptr;
}

void DrawLines::SetLinePercent(int index, float percent) {
    auto it = all_lines.find(index);
    SceneObject* line = it != all_lines.end() ? it->second.Get() : nullptr;
    if (auto* image = line != nullptr ? line->GetComponent<engine::Image>() : nullptr) {
        image->SetFillAmount(percent);
    }
}

}  // namespace Corvane
