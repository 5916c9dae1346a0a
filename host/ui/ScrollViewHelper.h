#pragma once

#include "binding/core/Refs.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/UiFields.h"
#include "engine/ui/widgets/RecyclingList.h"

// Marks a cell template of a recycling list driven by a ScrollViewHelper; it adds nothing
// to the cell.
class ScrollItemView : public engine::Component {
    CORVANE_COMPONENT("ScrollItemView")
};

// Lets scripts drive a recycling list: it is the list's data source and answers with
// script functions. Script indexes are 1-based, the list's 0-based:
//   getIndexPrefabFun(i)       the cell template (a scene object with a ScrollItemView)
//   updateItemFun(i, cell)     fills a cell (optional)
//   getPrefabHeightFun(i)      the cell's size along the list, a whole number
class ScrollViewHelper : public engine::Component,
                         public engine::TemplateLinks,
                         public engine::RecyclingListSource {
    CORVANE_COMPONENT("ScrollViewHelper")

  public:
    // Null at start: the list on the same object.
    engine::Ref<engine::RecyclingList> scroller;
    binding::LuaFunction getIndexPrefabFun;
    binding::LuaFunction updateItemFun;
    binding::LuaFunction getPrefabHeightFun;
    int totalNum = 0;

    // A list set after the start gets the helper as its source at once.
    void SetScroller(engine::RecyclingList* list);
    void InitData(binding::LuaFunction update, binding::LuaFunction prefab,
                  binding::LuaFunction height, int total);
    void ReloadData();
    void ClearAll();
    // Jumps to the cell `index` (from 1) at the view's start.
    void JumpToDataIndex(int index);

    int GetNumberOfCells(engine::RecyclingList& list) override;
    float GetCellViewSize(engine::RecyclingList& list, int dataIndex) override;
    engine::SceneObject* GetCellView(engine::RecyclingList& list, int dataIndex,
                                     int cellIndex) override;

    void OnCreate() override;
    void OnStart() override;
    void OnDestroyed() override;

  private:
    engine::RecyclingList* List(const char* what) const;
};
