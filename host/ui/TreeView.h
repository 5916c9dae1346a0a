#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Vector.h"

namespace engine {
class ObjectTemplate;
class SceneObject;
class Texture;
}  // namespace engine

namespace Corvane {

// One row's record: its label, its place in the tree and free fields for the scripts.
struct TreeViewData {
    std::string Name;
    int ParentID = 0;  // SelfID of the parent row; -1 for a root
    int SelfID = 0;
    bool RedPoint = false;  // for the scripts; this code never shows it
    std::string Extra;

    TreeViewData() = default;
    TreeViewData(std::string name, int parentId, int selfId, bool redPoint, std::string extra)
        : Name(std::move(name)),
          ParentID(parentId),
          SelfID(selfId),
          RedPoint(redPoint),
          Extra(std::move(extra)) {}
};

class TreeViewItem;

// A collapsible tree of labelled rows inside a scroll view, built from records. Rows are
// copies of `Template` (a layout rectangle, a TreeViewItem, a "ContextButton" arrow and a
// "TreeViewButton" label button with an image and a "Text" label) under `TreeItems`; the
// visible rows are laid out top to bottom, indented by depth. Expanding is an accordion:
// opening a branch closes the others at its level (for roots, every other row).
class TreeViewControl : public engine::Component {
    CORVANE_COMPONENT("TreeViewControl")

  public:
    using ClickItemDelegate = std::function<void(engine::SceneObject* row)>;

    std::vector<std::shared_ptr<TreeViewData>> Data;
    std::shared_ptr<engine::ObjectTemplate> Template;
    engine::Ref<engine::Transform> TreeItems;
    int VerticalItemSpace = 2;
    int HorizontalItemSpace = 25;
    int ItemWidth = 230;
    int ItemHeight = 35;
    std::shared_ptr<engine::Texture> SelectedTexture;
    std::shared_ptr<engine::Texture> UnSelectedTexture;
    // Called by ClickItem, in order; one handler that does nothing from creation.
    std::vector<ClickItemDelegate> ClickItemEvent;
    // Scripts replace the handlers with one script function, and read back the function
    // they set (an invalid reference while the handlers are the host's).
    void SetClickItemEvent(binding::LuaFunction function);
    const binding::LuaFunction& ClickItemFunction() const { return clickItemFunction_; }

    void OnCreate() override;

    // A record from a script table: "name", "parent_id", "self_id" read raw, "extra" as a
    // string ("" when nil), "red_point" true when present. Throws std::invalid_argument
    // naming the field when a field has the wrong type.
    static std::shared_ptr<TreeViewData> ParseLuaTable(const binding::LuaTable& table);
    // Replaces Data with the records of the array's elements 1..n, each a table.
    void InitData(const binding::LuaTable& array);

    void GenerateTreeView();
    void RefreshTreeView();

    engine::SceneObject* GetItemByID(int id) const;
    // The SelfID of the branch root above the row with `parentId` (`parentId` itself when
    // no row has it).
    int GetRootParentID(int parentId) const;
    std::vector<engine::SceneObject*> GetAllLeaves() const;
    std::vector<engine::SceneObject*> GetAllNoneLeaves() const;
    std::vector<engine::SceneObject*> GetAllRoots() const;
    engine::SceneObject* GetFirstRoot() const;

    void CollapseAll();
    void CollapseAllExcept(int except);
    void CollapseAllSiblings(int selfId, int parentId);
    void SetItemSelected(engine::SceneObject* row, bool selected);
    void SetSelected(int selfId, int parentId);
    void SetUnSelected(int selfId, int parentId);
    void SetUnSelectedRecusive(engine::SceneObject* row);
    void SetAllUnSelectedExcept(int except);
    void ClickItem(engine::SceneObject* row);

    // Every row, in build order.
    std::vector<engine::SceneObject*> rows() const;
    // The size the last refresh gave the scroll view's content.
    engine::Vec2 contentSize() const { return contentSize_; }

  private:
    void PlaceRow(TreeViewItem& item);
    void PlaceChildren(TreeViewItem& item);
    void ClearRows();

    std::vector<engine::Ref<engine::SceneObject>> _treeViewItems;
    std::vector<engine::Ref<engine::SceneObject>> _treeViewItemsClone;
    int _yIndex = 0;
    int _hierarchy = 0;
    bool _isRefreshing = false;
    engine::Vec2 contentSize_;
    binding::LuaFunction clickItemFunction_;
};

// One row of a tree view: its record, depth, parent and children, and its two buttons
// (the expand arrow "ContextButton", the label "TreeViewButton").
class TreeViewItem : public engine::Component {
    CORVANE_COMPONENT("TreeViewItem")

  public:
    using SelectCallback = std::function<void(std::shared_ptr<TreeViewData>)>;

    engine::Ref<TreeViewControl> Controler;
    bool IsExpanding = false;
    std::shared_ptr<TreeViewData> Data;

    void OnCreate() override;

    // The function the label click reports the row's record to.
    void AddClickCB(SelectCallback callback) { select_cb = std::move(callback); }
    void TreeViewButtonClicked();
    void ContextButtonClick();
    void Collapse(bool refresh);
    void Expand(bool refresh);

    int GetHierarchy() const { return _hierarchy; }
    void SetHierarchy(int depth) { _hierarchy = depth; }
    TreeViewItem* GetParent() const { return _parent.Get(); }
    void SetParent(TreeViewItem* parent) { _parent = engine::Ref<TreeViewItem>(parent); }
    void AddChildren(TreeViewItem* item);
    void RemoveChildren(TreeViewItem* item);
    void RemoveChildren(int index);
    int GetChildrenNumber() const;
    TreeViewItem* GetChildrenByIndex(int index) const;
    // The first child (one level down), or this row when it has none.
    TreeViewItem* GetFirstLeaf();

  private:
    void Turn(bool expanded);
    void ShowDescendants(bool show);

    int _hierarchy = 0;
    engine::Ref<TreeViewItem> _parent;
    std::optional<std::vector<engine::Ref<TreeViewItem>>> _children;
    bool _isRefreshing = false;
    SelectCallback select_cb;
};

}  // namespace Corvane
