/*
 * Builds a collapsible list of rows from tree records and lays it out for a scroll view. InitData
 * turns script tables into Data, GenerateTreeView makes the rows and links them to their parents,
 * and RefreshTreeView sets positions and the content size. These are separate steps: new records
 * need a rebuild to show, and rebuilt rows sit at the origin until a refresh. Lookup, collapse and
 * selection all work on _treeViewItems, finding rows by their record's SelfID. Button clicks reach
 * the collapse and selection methods through TreeViewItem.
 */
#include "host/ui/TreeView.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "binding/core/Stack.h"
#include "binding/lua/LuaApi.h"
#include "engine/assets/Asset.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/widgets/ScrollView.h"

namespace Corvane {

using engine::SceneObject;

// Runs during static initialization, so registering needs no explicit call. The second Register is
// reached only when the first returns true.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<TreeViewControl>({
        engine::Field("VerticalItemSpace", &TreeViewControl::VerticalItemSpace),
        engine::Field("HorizontalItemSpace", &TreeViewControl::HorizontalItemSpace),
        engine::Field("ItemWidth", &TreeViewControl::ItemWidth),
        engine::Field("ItemHeight", &TreeViewControl::ItemHeight),
    }) &&
    engine::ComponentRegistry::Register<TreeViewItem>({
        engine::Field("IsExpanding", &TreeViewItem::IsExpanding),
    });

namespace {

// The row's item, when it has one with a record (rows without are skipped everywhere).
TreeViewItem* ItemOf(SceneObject* row) {
    // Accepts null, so a failed lookup can be passed straight in, as in ItemOf(GetItemByID(id)). A
    // non-null result means Data can be read without another check.
    TreeViewItem* item = row != nullptr ? row->GetComponent<TreeViewItem>() : nullptr;
    return item != nullptr && item->Data != nullptr ? item : nullptr;
}

// Reads one field of the table on top of the stack: raw or through its metatable.
struct FieldReader {
    lua_State* L;
    // Must be an absolute stack index: Type pushes the key before it reads, which would shift a
    // relative index such as -1.
    int table;

    // Leaves the value on the stack for the caller to read and pop. A raw read bypasses __index,
    // so a field inherited through a metatable counts as nil.
    int Type(const char* key, bool raw) const {
        lua_pushstring(L, key);
        if (raw) {
            lua_rawget(L, table);
        } else {
            lua_gettable(L, table);
        }
        return lua_type(L, -1);
    }
    // Numbers are accepted too, so 7 comes back as "7". A nil gives an empty string unless the
    // field is required; other types throw. The text is copied before the pop because Lua's
    // pointer need not outlive the stack value.
    std::string String(const char* key, bool raw, bool required) const {
        const int type = Type(key, raw);
        std::string out;
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            out = lua_tostring(L, -1);
        } else if (required || type != LUA_TNIL) {
            lua_pop(L, 1);
            throw std::invalid_argument(std::string("TreeViewControl.ParseLuaTable: \"") + key +
                                        "\" is not a string");
        }
        lua_pop(L, 1);
        return out;
    }
    // Stricter than String: the Lua type itself must be number, so the text "7" is refused.
    int Integer(const char* key) const {
        if (Type(key, true) != LUA_TNUMBER) {
            lua_pop(L, 1);
            throw std::invalid_argument(std::string("TreeViewControl.ParseLuaTable: \"") + key +
                                        "\" is not a number");
        }
        const int out = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return out;
    }
    bool Present(const char* key) const {
        const int type = Type(key, false);
        lua_pop(L, 1);
        return type != LUA_TNIL && !(type == LUA_TBOOLEAN && !lua_toboolean(L, -1));
    }
};

SceneObject* ChildRow(const TreeViewItem& item, int index) {
    TreeViewItem* child = item.GetChildrenByIndex(index);
    return child != nullptr ? child->sceneObject() : nullptr;
}

}  // namespace

void TreeViewControl::OnCreate() {
    ClickItemEvent.push_back([](SceneObject*) {});
}

// Leaves the Lua stack at the height it found, both on success and when a field is refused.
std::shared_ptr<TreeViewData> TreeViewControl::ParseLuaTable(const binding::LuaTable& table) {
    lua_State* L = table.state();
    if (L == nullptr) {
        throw std::invalid_argument("TreeViewControl.ParseLuaTable: no table");
    }
    table.Push(L);
    const int index = lua_gettop(L);
    if (!lua_istable(L, index)) {
        lua_pop(L, 1);
        throw std::invalid_argument("TreeViewControl.ParseLuaTable: not a table");
    }
    auto data = std::make_shared<TreeViewData>();
    try {
        FieldReader f{L, index};
        data->Name = f.String("name", true, true);
        data->ParentID = f.Integer("parent_id");
        data->SelfID = f.Integer("self_id");
        data->Extra = f.String("extra", false, false);
        lua_pushstring(L, "red_point");
        lua_gettable(L, index);
        // Follows Lua's idea of truth: nil and false give false, while 0 and an empty string give
        // true.
        data->RedPoint = !lua_isnil(L, -1) && !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
        lua_pop(L, 1);
    } catch (...) {
        // Drops the table and whatever lies above it, however far the reading got.
        lua_settop(L, index - 1);
        throw;
    }
    lua_pop(L, 1);
    return data;
}

void TreeViewControl::InitData(const binding::LuaTable& array) {
    lua_State* L = array.state();
    if (L == nullptr) {
        throw std::invalid_argument("TreeViewControl.InitData: no table");
    }
    std::vector<std::shared_ptr<TreeViewData>> records;
    array.Push(L);
    // This length ignores __len. A hole within it reads as nil and is refused below as not being a
    // table.
    const int n = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_istable(L, -1)) {
            // Two values are on the stack here, the element and the array.
            lua_pop(L, 2);
            throw std::invalid_argument("TreeViewControl.InitData: element " + std::to_string(i) +
                                        " is not a table");
        }
        binding::LuaTable element(L, -1);
        // Puts the array back on top, where the next lua_rawgeti with index -1 expects it.
        lua_pop(L, 1);
        try {
            records.push_back(ParseLuaTable(element));
        } catch (const std::invalid_argument& e) {
            // ParseLuaTable has already removed what it pushed, so the array alone is left to pop.
            lua_pop(L, 1);
            throw std::invalid_argument(std::string(e.what()) + " (element " + std::to_string(i) +
                                        ")");
        }
    }
    lua_pop(L, 1);
    Data = std::move(records);  // only once every element was read
}

std::vector<SceneObject*> TreeViewControl::rows() const {
    std::vector<SceneObject*> out;
    for (const auto& row : _treeViewItems) {
        if (SceneObject* o = row.Get()) {
            out.push_back(o);
        }
    }
    return out;
}

// Entries can be null, so each is checked before its object is destroyed. Clearing the list also
// makes ID lookups fail until new rows are added.
void TreeViewControl::ClearRows() {
    for (const auto& row : _treeViewItems) {
        if (SceneObject* o = row.Get()) {
            engine::Destroy(o);
        }
    }
    _treeViewItems.clear();
}

// Makes rows in the order of Data, looking up each parent among the rows built so far. A record
// whose parent has no row yet is skipped: in the order 1, 3 (parent 2), 2 (parent 1), rows 1 and 2
// are built and 3 is left out.
void TreeViewControl::GenerateTreeView() {
    // The old rows go before the template is checked, so without a template the view ends up
    // empty.
    ClearRows();
    if (Template == nullptr || !Template->IsAlive()) {
        engine::log::Error("TreeViewControl.GenerateTreeView: no row template");
        return;
    }
    SceneObject* parent = TreeItems ? TreeItems->sceneObject() : nullptr;
    for (const auto& record : Data) {
        if (record == nullptr) {
            continue;
        }
        TreeViewItem* parentItem = nullptr;
        if (record->ParentID != -1) {
            parentItem = ItemOf(GetItemByID(record->ParentID));
            if (parentItem == nullptr) {
                continue;  // parents come before their children
            }
        }
        SceneObject* row = engine::Instantiate(*Template, parent);
        if (row == nullptr) {
            engine::log::Error("TreeViewControl.GenerateTreeView: the row template is gone");
            // Rows made before this point stay in the list.
            return;
        }
        row->setName("TreeViewItem");
        if (SceneObject* text = row->FindChild("TreeViewButton/Text")) {
            if (auto* label = text->GetComponent<engine::TextLabel>()) {
                label->SetText(record->Name);
            }
        }
        auto* rect = row->GetComponent<engine::LayoutRect>();
        if (rect == nullptr) {
            rect = row->AddComponent<engine::LayoutRect>();
        }
        rect->SetLocalPosition({0, 0, 0});
        rect->SetLocalScale({1, 1, 1});
        rect->SetLocalEulerAngles({0, 0, 0});
        rect->SetSize({static_cast<float>(ItemWidth), static_cast<float>(ItemHeight)});
        TreeViewItem* item = row->GetComponent<TreeViewItem>();
        if (item == nullptr) {
            item = row->AddComponent<TreeViewItem>();
        }
        // The row shares the record with Data rather than copying it, so later changes to the
        // record are seen by both. IsExpanding is not touched here and keeps the value the
        // component came with.
        item->Controler = engine::Ref<TreeViewControl>(this);
        item->Data = record;
        // Parent and child must be linked both ways here, since AddChildren does not set the
        // child's parent or depth.
        if (parentItem != nullptr) {
            item->SetHierarchy(parentItem->GetHierarchy() + 1);
            item->SetParent(parentItem);
            parentItem->AddChildren(item);
        } else {
            item->SetHierarchy(0);
            item->SetParent(nullptr);
        }
        row->SetActive(true);
        _treeViewItems.emplace_back(row);
    }
}

// Places one row at the running offset and moves the offset down. With the default sizes a row
// takes 35 + 2 = 37 units, so successive rows sit at y = 0, -37, -74, and a row at depth 2 starts
// at x = 2 * 25 = 50.
void TreeViewControl::PlaceRow(TreeViewItem& item) {
    item.transform()->SetLocalPosition(
        {static_cast<float>(item.GetHierarchy() * HorizontalItemSpace), static_cast<float>(_yIndex),
         0});
    _yIndex -= ItemHeight + VerticalItemSpace;
    _hierarchy = std::max(_hierarchy, item.GetHierarchy());
}

// Goes depth first, so the rows of an expanded child come directly below it and before its next
// sibling.
void TreeViewControl::PlaceChildren(TreeViewItem& item) {
    for (int i = 0; i < item.GetChildrenNumber(); ++i) {
        TreeViewItem* child = item.GetChildrenByIndex(i);
        if (child == nullptr) {
            continue;
        }
        PlaceRow(*child);  // shown or not: it is laid out in its parent's place
        if (child->IsExpanding) {
            PlaceChildren(*child);
        }
        // Clears the child's entry in the working copy, so that the loop in RefreshTreeView does
        // not place it a second time further down.
        for (auto& entry : _treeViewItemsClone) {
            if (entry.Get() == child->sceneObject()) {
                entry.Reset();
            }
        }
    }
}

// Walks a copy of the row list in build order, where a parent precedes its children. An expanded
// row pulls its children in right after itself; an active row whose parent is not expanded is
// placed at its own turn in the list.
void TreeViewControl::RefreshTreeView() {
    // A nested call would reset the running offset and replace the working copy in the middle of
    // the walk.
    if (_isRefreshing) {
        return;
    }
    _isRefreshing = true;
    _yIndex = 0;
    _hierarchy = 0;
    _treeViewItemsClone = _treeViewItems;
    for (std::size_t i = 0; i < _treeViewItemsClone.size(); ++i) {
        SceneObject* row = _treeViewItemsClone[i].Get();
        TreeViewItem* item = ItemOf(row);
        // Catches entries that PlaceChildren has already cleared, as well as inactive rows, such
        // as those hidden by a collapse, which take up no space.
        if (item == nullptr || !row->activeSelf()) {
            continue;
        }
        PlaceRow(*item);
        if (item->IsExpanding) {
            PlaceChildren(*item);
        }
        _treeViewItemsClone[i].Reset();
    }
    // Three rows with a greatest depth of 1 give, by default, a width of 230 + 25 = 255 and a
    // height of 3 * 37 = 111. The height includes the gap after the last row.
    contentSize_ = {static_cast<float>(ItemWidth + HorizontalItemSpace * _hierarchy),
                    static_cast<float>(std::abs(_yIndex))};
    if (auto* scroll = GetComponent<engine::ScrollView>()) {
        if (engine::LayoutRect* content = scroll->content.Get()) {
            content->SetSizeAlong(engine::LayoutRect::Axis::Horizontal, contentSize_.x);
            content->SetSizeAlong(engine::LayoutRect::Axis::Vertical, contentSize_.y);
        }
    }
    _treeViewItemsClone.clear();
    _isRefreshing = false;
}

// Searches in build order, so the first row wins when several records share a SelfID.
SceneObject* TreeViewControl::GetItemByID(int id) const {
    for (const auto& row : _treeViewItems) {
        TreeViewItem* item = ItemOf(row.Get());
        if (item != nullptr && item->Data->SelfID == id) {
            return row.Get();
        }
    }
    return nullptr;
}

// Climbs from parent to parent while a parent row exists. With root 1, row 2 under it and row 3
// under 2, the id goes 3, 2, 1 and the result is 1.
int TreeViewControl::GetRootParentID(int parentId) const {
    int id = parentId;
    // Bounded by the row count, so a cycle in hand-made records cannot hang the walk.
    for (std::size_t steps = 0; steps <= _treeViewItems.size(); ++steps) {
        TreeViewItem* item = ItemOf(GetItemByID(id));
        if (item == nullptr || item->Data->ParentID == -1) {
            break;
        }
        if (ItemOf(GetItemByID(item->Data->ParentID)) == nullptr) {
            break;
        }
        id = item->Data->ParentID;
    }
    return id;
}

// Judged by the child links and not by visibility, so leaves inside collapsed branches are
// included.
std::vector<SceneObject*> TreeViewControl::GetAllLeaves() const {
    std::vector<SceneObject*> out;
    for (SceneObject* row : rows()) {
        if (TreeViewItem* item = ItemOf(row); item != nullptr && item->GetChildrenNumber() == 0) {
            out.push_back(row);
        }
    }
    return out;
}

std::vector<SceneObject*> TreeViewControl::GetAllNoneLeaves() const {
    std::vector<SceneObject*> out;
    for (SceneObject* row : rows()) {
        if (TreeViewItem* item = ItemOf(row); item != nullptr && item->GetChildrenNumber() > 0) {
            out.push_back(row);
        }
    }
    return out;
}

// Judged by the record's ParentID rather than by the row's depth or parent link. Callers rely on
// each returned row having an item with a record.
std::vector<SceneObject*> TreeViewControl::GetAllRoots() const {
    std::vector<SceneObject*> out;
    for (SceneObject* row : rows()) {
        if (TreeViewItem* item = ItemOf(row); item != nullptr && item->Data->ParentID == -1) {
            out.push_back(row);
        }
    }
    return out;
}

SceneObject* TreeViewControl::GetFirstRoot() const {
    const auto roots = GetAllRoots();
    return roots.empty() ? nullptr : roots.front();
}

// Passing false to Collapse puts off the layout, so it runs once at the end and not once per row.
void TreeViewControl::CollapseAll() {
    for (SceneObject* row : rows()) {
        if (TreeViewItem* item = ItemOf(row)) {
            item->Collapse(false);
        }
    }
    RefreshTreeView();
}

// The descendants of the excepted row are collapsed too: its direct children keep their
// visibility, but their own branches close.
void TreeViewControl::CollapseAllExcept(int except) {
    for (SceneObject* row : rows()) {
        if (TreeViewItem* item = ItemOf(row); item != nullptr && item->Data->SelfID != except) {
            item->Collapse(false);
        }
    }
    RefreshTreeView();
}

// Does no layout, so the caller must refresh afterwards, as ContextButtonClick does. Rows deeper
// inside a sibling keep IsExpanding, so reopening that sibling brings its open branches back.
void TreeViewControl::CollapseAllSiblings(int selfId, int parentId) {
    TreeViewItem* parent = ItemOf(GetItemByID(parentId));
    if (parent == nullptr) {
        return;
    }
    for (int i = 0; i < parent->GetChildrenNumber(); ++i) {
        TreeViewItem* child = parent->GetChildrenByIndex(i);
        if (child != nullptr && child->Data != nullptr && child->Data->SelfID != selfId) {
            child->Collapse(false);
        }
    }
}

// Rows without the button or its image are ignored. A missing texture clears the sprite, so the
// previous state's picture does not linger.
void TreeViewControl::SetItemSelected(SceneObject* row, bool selected) {
    SceneObject* button = row != nullptr ? row->FindChild("TreeViewButton") : nullptr;
    auto* image = button != nullptr ? button->GetComponent<engine::Image>() : nullptr;
    if (image == nullptr) {
        return;
    }
    const auto& texture = selected ? SelectedTexture : UnSelectedTexture;
    if (texture == nullptr) {
        image->SetSprite(nullptr);
        return;
    }
    image->SetSprite(std::make_shared<engine::Sprite>(
        texture->assetPath(), texture->bundleName(), texture,
        engine::SpriteRect{0, 0, static_cast<float>(texture->width()),
                           static_cast<float>(texture->height())},
        0.0f, 0.0f));
}

// Works like a radio group among siblings: the row with selfId is marked and the others at that
// place in the tree are cleared. Highlights on other levels or in other branches stay as they are.
void TreeViewControl::SetSelected(int selfId, int parentId) {
    if (parentId == -1) {
        for (SceneObject* root : GetAllRoots()) {
            SetItemSelected(root, ItemOf(root)->Data->SelfID == selfId);
        }
        return;
    }
    TreeViewItem* parent = ItemOf(GetItemByID(parentId));
    if (parent == nullptr) {
        return;
    }
    for (int i = 0; i < parent->GetChildrenNumber(); ++i) {
        if (TreeViewItem* child = ItemOf(ChildRow(*parent, i))) {
            SetItemSelected(child->sceneObject(), child->Data->SelfID == selfId);
        }
    }
}

// A leaf is left alone, so clicking a selected leaf again does not remove its highlight.
void TreeViewControl::SetUnSelected(int selfId, int /*parentId*/) {
    SceneObject* row = GetItemByID(selfId);
    if (TreeViewItem* item = ItemOf(row); item != nullptr && item->GetChildrenNumber() > 0) {
        SetItemSelected(row, false);
    }
}

// Follows the child links whether or not the rows are active, so highlights inside collapsed
// branches are cleared as well.
void TreeViewControl::SetUnSelectedRecusive(SceneObject* row) {
    TreeViewItem* item = ItemOf(row);
    if (item == nullptr) {
        return;
    }
    SetItemSelected(row, false);
    for (int i = 0; i < item->GetChildrenNumber(); ++i) {
        if (TreeViewItem* child = item->GetChildrenByIndex(i)) {
            SetUnSelectedRecusive(child->sceneObject());
        }
    }
}

// The id is compared with roots only. Passing the id of a deeper row spares nothing, which is why
// TreeViewButtonClicked first resolves a leaf to its root.
void TreeViewControl::SetAllUnSelectedExcept(int except) {
    for (SceneObject* root : GetAllRoots()) {
        if (ItemOf(root)->Data->SelfID != except) {
            SetUnSelectedRecusive(root);
        }
    }
}

// Drops every earlier handler, including the one from OnCreate. With an invalid function the list
// stays empty and ClickItem does nothing.
void TreeViewControl::SetClickItemEvent(binding::LuaFunction function) {
    ClickItemEvent.clear();
    clickItemFunction_ = std::move(function);
    if (clickItemFunction_.IsValid()) {
        ClickItemEvent.push_back([fn = clickItemFunction_](SceneObject* row) { fn.Call(row); });
    }
}

void TreeViewControl::ClickItem(SceneObject* row) {
    // Iterates over a copy because a handler may call SetClickItemEvent, which would change the
    // list during the loop.
    const std::vector<ClickItemDelegate> handlers = ClickItemEvent;
    for (const auto& handler : handlers) {
        if (handler) {
            handler(row);
        }
    }
}

}  // namespace Corvane
