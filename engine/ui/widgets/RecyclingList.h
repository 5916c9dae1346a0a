#pragma once

#include <map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector.h"

namespace engine {

class LayoutRect;
class RecyclingList;
class ScrollView;

// What a recycling list asks about its data. Indexes are 0-based.
class RecyclingListSource {
  public:
    virtual ~RecyclingListSource() = default;
    virtual int GetNumberOfCells(RecyclingList& list) = 0;
    // The cell's length along the list's direction, in content units.
    virtual float GetCellViewSize(RecyclingList& list, int dataIndex) = 0;
    // The cell for `dataIndex`, usually from list.GetCellView(prototype), filled in.
    // `cellIndex` is the cell's place among the list's cells (the same as `dataIndex`
    // here: the list does not loop).
    virtual SceneObject* GetCellView(RecyclingList& list, int dataIndex, int cellIndex) = 0;
};

// A long list on a scroll view (the component on the same object) of which only the
// cells in view exist: the content is as long as every cell and the spacing between
// them, and as the view scrolls the cells that leave it are recycled (kept inactive in a
// pool per prototype) and the source is asked for the ones that come in.
class RecyclingList : public Component {
    CORVANE_COMPONENT("RecyclingList")

  public:
    enum class Direction { Vertical, Horizontal };

    Direction direction = Direction::Vertical;
    float spacing = 0;

    // The source: `owner` is the component that implements it (or carries it); the list
    // stops asking once that component is gone.
    void SetSource(RecyclingListSource* source, Component* owner);
    RecyclingListSource* source() const;

    ScrollView* scrollView() const;

    // Forgets every cell, asks the source again, and scrolls to `normalized` along the
    // list (0: the first cell at the start of the view).
    void ReloadData(float normalized = 0);
    // Destroys every cell, pooled ones included; the list is empty until reloaded.
    void ClearAll();
    // Scrolls at once so that the cell `dataIndex` starts `scrollerOffset` (a fraction
    // of the view) into the view, offset by `cellOffset` (a fraction of the cell); with
    // `useSpacing` the spacing before the cell counts as part of it.
    void JumpToDataIndex(int dataIndex, float scrollerOffset = 0, float cellOffset = 0,
                         bool useSpacing = true);

    // A cell made from `prototype`: a recycled one when there is one, else a copy. The
    // cell is active and parented to the content; the list places it.
    SceneObject* GetCellView(SceneObject* prototype);

    int numberOfCells() const { return static_cast<int>(sizes_.size()); }
    // The data indexes of the cells that exist now, in order.
    std::vector<int> visibleDataIndexes() const;
    SceneObject* CellAt(int dataIndex) const;
    // The content position (from the content's start) where the cell begins.
    float CellStart(int dataIndex) const;

    void OnLateFrame() override;
    void OnDestroyed() override;

  private:
    struct Cell {
        Ref<SceneObject> object;
        Ref<SceneObject> prototype;
    };
    bool vertical() const { return direction == Direction::Vertical; }
    // The part of the content in view: [start, end) from the content's start.
    bool ViewRange(float& start, float& end) const;
    void Refresh();
    void Recycle(int dataIndex);
    void Place(SceneObject* cell, int dataIndex);

    RecyclingListSource* source_ = nullptr;
    Ref<Component> sourceOwner_;
    std::vector<float> sizes_;
    std::vector<float> starts_;
    float length_ = 0;
    std::map<int, Cell> active_;
    std::vector<Cell> pool_;
    Ref<SceneObject> lastPrototype_;  // what GetCellView was last asked for
    float lastStart_ = -1, lastEnd_ = -1;
};

}  // namespace engine
