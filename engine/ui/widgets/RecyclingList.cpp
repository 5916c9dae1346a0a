/*
 * Lays out a long list as arrays of cell starts and sizes, and keeps real objects just for the
 * cells that overlap the view. ReloadData measures every cell through the source and sizes the
 * scroll content; Refresh then compares the arrays with ViewRange, moves cells that left from
 * active_ to pool_, and asks the source for those that came in. The source normally calls back
 * into GetCellView, which takes from the pool or copies the prototype. OnLateFrame repeats Refresh
 * when the visible range has moved. The indexes in active_ must always fit the arrays, so cells
 * are dropped before the arrays are rebuilt.
 */
#include "engine/ui/widgets/RecyclingList.h"

#include <algorithm>

#include "engine/assets/Instantiate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/widgets/ScrollView.h"

namespace engine {

void detail::RegisterRecyclingList() {
    // The direction names stand in the same order as the enum's values.
    ComponentRegistry::Register<RecyclingList>(
        {EnumField("direction", &RecyclingList::direction, {"Vertical", "Horizontal"}),
         Field("spacing", &RecyclingList::spacing)});
}

void RecyclingList::SetSource(RecyclingListSource* source, Component* owner) {
    source_ = source;
    sourceOwner_ = Ref<Component>(owner);
}

RecyclingListSource* RecyclingList::source() const {
    // source_ is a plain pointer that may dangle once its owner is gone, so other methods must
    // read it through here.
    return sourceOwner_.Get() != nullptr ? source_ : nullptr;
}

ScrollView* RecyclingList::scrollView() const {
    return GetComponent<ScrollView>();
}

bool RecyclingList::ViewRange(float& start, float& end) const {
    const ScrollView* scroll = scrollView();
    const LayoutRect* content = scroll != nullptr ? scroll->content.Get() : nullptr;
    const LayoutRect* view = scroll != nullptr ? scroll->viewRect() : nullptr;
    const std::optional<Affine3> toContent =
        content != nullptr ? content->WorldToLocal() : std::nullopt;
    if (view == nullptr || !toContent) {
        return false;
    }
    float lo = 1e30f, hi = -1e30f;
    // The view's corners are taken into the content's own space, so the range comes out in content
    // units even when the two are scaled differently.
    for (const Vec3& corner : view->GetWorldCorners()) {
        const Vec3 p = toContent->Point(corner);
        const float v = vertical() ? p.y : p.x;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const Rect r = content->rect();
    // A vertical list starts at the content's top while y grows upwards, so the range is measured
    // down from there: with the top at 0 and the view's corners between -300 and -100, it is 100
    // to 300.
    if (vertical()) {
        const float top = r.y + r.height;
        start = top - hi;
        end = top - lo;
    } else {
        start = lo - r.x;
        end = hi - r.x;
    }
    return true;
}

void RecyclingList::Place(SceneObject* cell, int dataIndex) {
    auto* r = cell->AddComponent<LayoutRect>();
    if (r == nullptr) {
        return;
    }
    const float size = sizes_[static_cast<std::size_t>(dataIndex)];
    const float start = starts_[static_cast<std::size_t>(dataIndex)];
    // The cell stretches across the list and is pinned to the content's starting edge, so a
    // vertical cell that starts at 120 gets y = -120.
    if (vertical()) {
        r->SetAnchorMin({0, 1});
        r->SetAnchorMax({1, 1});
        r->SetPivot({0.5f, 1});
        r->SetSizeDelta({0, size});
        r->SetAnchoredPosition({0, -start});
    } else {
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 1});
        r->SetPivot({0, 0.5f});
        r->SetSizeDelta({size, 0});
        r->SetAnchoredPosition({start, 0});
    }
}

SceneObject* RecyclingList::GetCellView(SceneObject* prototype) {
    // Refresh reads this after the source returns, to know which prototype the cell belongs to.
    lastPrototype_ = Ref<SceneObject>(prototype);
    const ScrollView* scroll = scrollView();
    LayoutRect* content = scroll != nullptr ? scroll->content.Get() : nullptr;
    if (prototype == nullptr || content == nullptr) {
        return nullptr;
    }
    for (auto it = pool_.begin(); it != pool_.end(); ++it) {
        SceneObject* cell = it->object.Get();
        if (cell != nullptr && it->prototype.Get() == prototype) {
            // Erasing invalidates `it`, so the cell's pointer was taken beforehand and the loop
            // ends here.
            pool_.erase(it);
            cell->SetActive(true);
            return cell;
        }
    }
    SceneObject* cell = InstantiateCopy(*prototype, content->sceneObject());
    if (cell != nullptr) {
        cell->SetActive(true);
    }
    return cell;
}

void RecyclingList::Recycle(int dataIndex) {
    auto it = active_.find(dataIndex);
    if (it == active_.end()) {
        return;
    }
    // A cell whose object was destroyed elsewhere is not pooled, but its entry is still erased.
    if (SceneObject* cell = it->second.object.Get()) {
        cell->SetActive(false);
        pool_.push_back(it->second);
    }
    active_.erase(it);
}

void RecyclingList::Refresh() {
    float start = 0, end = 0;
    RecyclingListSource* src = source();
    if (src == nullptr || !ViewRange(start, end)) {
        return;
    }
    // Remembered so that OnLateFrame can tell whether the view has moved since.
    lastStart_ = start;
    lastEnd_ = end;
    for (auto it = active_.begin(); it != active_.end();) {
        // Recycle erases the entry from the map, so the iterator moves on first. Cells that leave
        // are pooled before new ones are requested, which lets them be reused in this same pass.
        const int i = (it++)->first;
        const float s = starts_[static_cast<std::size_t>(i)];
        // The range is half open: a cell that merely touches an edge of the view counts as
        // outside.
        if (s + sizes_[static_cast<std::size_t>(i)] <= start || s >= end) {
            Recycle(i);
        }
    }
    // The first cell that ends after the view's start, then on while they begin in it.
    auto first = std::upper_bound(starts_.begin(), starts_.end(), start);
    // With starts 0, 60 and 120 and a view starting at 70, upper_bound gives index 2, so the scan
    // begins at cell 1. Content pulled past its start gives -1, raised to 0 below. The search
    // needs ascending starts, which holds as long as `spacing` is not negative.
    int i = static_cast<int>(first - starts_.begin()) - 1;
    for (i = std::max(i, 0); i < numberOfCells(); ++i) {
        const float s = starts_[static_cast<std::size_t>(i)];
        if (s >= end) {
            break;
        }
        // The first candidate can end before the view when the view begins in the spacing after
        // it.
        if (s + sizes_[static_cast<std::size_t>(i)] <= start || active_.count(i) != 0) {
            continue;
        }
        // Reset so that a cell the source makes without GetCellView is not filed under the
        // previous cell's prototype.
        lastPrototype_.Reset();
        SceneObject* cell = src->GetCellView(*this, i, i);
        // A refused cell gets no entry in active_, so the source is asked again at the next
        // refresh. The source's code may also have ended this list's life.
        if (cell == nullptr || !IsAlive()) {
            continue;
        }
        Place(cell, i);
        active_[i] = Cell{Ref<SceneObject>(cell), lastPrototype_};
    }
}

void RecyclingList::ReloadData(float normalized) {
    // Done while the old entries still exist, so their objects go to the pool and can serve the
    // new data.
    for (auto it = active_.begin(); it != active_.end();) {
        Recycle((it++)->first);
    }
    sizes_.clear();
    starts_.clear();
    length_ = 0;
    RecyclingListSource* src = source();
    const int count = src != nullptr ? std::max(0, src->GetNumberOfCells(*this)) : 0;
    for (int i = 0; i < count; ++i) {
        // Spacing goes between cells only: sizes 50 and 30 with spacing 10 give starts 0 and 60
        // and a length of 90.
        starts_.push_back(length_ + (i > 0 ? spacing : 0));
        sizes_.push_back(std::max(0.0f, src->GetCellViewSize(*this, i)));
        length_ = starts_.back() + sizes_.back();
    }
    ScrollView* scroll = scrollView();
    if (scroll != nullptr && scroll->content.Get() != nullptr) {
        scroll->content->SetSizeAlong(
            vertical() ? LayoutRect::Axis::Vertical : LayoutRect::Axis::Horizontal, length_);
        const float n = std::clamp(normalized, 0.0f, 1.0f);
        // The scroll view's vertical position is 1 at the top, while `normalized` is 0 there.
        if (vertical()) {
            scroll->SetVerticalNormalizedPosition(1 - n);
        } else {
            scroll->SetHorizontalNormalizedPosition(n);
        }
        scroll->StopMovement();
    }
    // Called directly because the view range may be the same as before, and then OnLateFrame would
    // not notice the new data.
    Refresh();
}

void RecyclingList::ClearAll() {
    for (auto& [i, cell] : active_) {
        if (SceneObject* o = cell.object.Get()) {
            Destroy(o);
        }
    }
    // Pooled cells are inactive but still exist as objects, so they need destroying too.
    for (Cell& cell : pool_) {
        if (SceneObject* o = cell.object.Get()) {
            Destroy(o);
        }
    }
    active_.clear();
    pool_.clear();
    sizes_.clear();
    starts_.clear();
    length_ = 0;
}

void RecyclingList::JumpToDataIndex(int dataIndex, float scrollerOffset, float cellOffset,
                                    bool useSpacing) {
    ScrollView* scroll = scrollView();
    LayoutRect* content = scroll != nullptr ? scroll->content.Get() : nullptr;
    float start = 0, end = 0;
    if (content == nullptr || numberOfCells() == 0 || !ViewRange(start, end)) {
        return;
    }
    const int i = std::clamp(dataIndex, 0, numberOfCells() - 1);
    const std::size_t k = static_cast<std::size_t>(i);
    const float before = useSpacing && i > 0 ? spacing : 0;
    const float view = end - start;
    // For a cell of 50 starting at 90, spacing 10, a view of 100 and both offsets 0.5: 90 - 10 +
    // 0.5 * 60 - 50 = 60.
    float target = starts_[k] - before + cellOffset * (sizes_[k] + before) - scrollerOffset * view;
    // Keeps the view within the content; a list shorter than the view goes to 0.
    target = std::clamp(target, 0.0f, std::max(0.0f, length_ - view));
    const Vec2 p = content->anchoredPosition();
    // Moving further along a vertical list pushes the content up, and along a horizontal one to
    // the left, hence the opposite signs.
    content->SetAnchoredPosition(vertical() ? Vec2{p.x, p.y + (target - start)}
                                            : Vec2{p.x - (target - start), p.y});
    scroll->StopMovement();
    Refresh();
}

std::vector<int> RecyclingList::visibleDataIndexes() const {
    std::vector<int> out;
    for (const auto& [i, cell] : active_) {
        // active_ is ordered by data index, so the result is ascending.
        out.push_back(i);
    }
    return out;
}

SceneObject* RecyclingList::CellAt(int dataIndex) const {
    auto it = active_.find(dataIndex);
    return it != active_.end() ? it->second.object.Get() : nullptr;
}

float RecyclingList::CellStart(int dataIndex) const {
    return dataIndex >= 0 && dataIndex < numberOfCells()
               ? starts_[static_cast<std::size_t>(dataIndex)]
               : 0;
}

void RecyclingList::OnLateFrame() {
    float start = 0, end = 0;
    if (ViewRange(start, end) && (start != lastStart_ || end != lastEnd_)) {
        Refresh();
    }
}

void RecyclingList::OnDestroyed() {
    // Only the references are dropped; unlike ClearAll, this destroys no objects.
    active_.clear();
    pool_.clear();
}

}  // namespace engine
