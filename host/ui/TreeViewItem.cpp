/*
 * Handles the clicks on one tree row and keeps its open state, its child links and the visibility
 * of the rows below it. An arrow click closes competing branches through the control, flips this
 * row and asks for a new layout. A label click does the same first, then updates the highlights
 * and reports the record. Layout and lookup by ID belong to the control; a row changes only active
 * flags, its arrow and its own state.
 */
#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/ui/widgets/Button.h"
#include "host/ui/TreeView.h"

namespace Corvane {

void TreeViewItem::OnCreate() {
    // The listeners hold this reference and not a bare pointer, so a click that arrives after the
    // item is gone does nothing.
    engine::Ref<TreeViewItem> self(this);
    auto bind = [&](const char* child, void (TreeViewItem::*method)()) {
        engine::SceneObject* o = sceneObject()->FindChild(child);
        if (auto* button = o != nullptr ? o->GetComponent<engine::Button>() : nullptr) {
            button->onClick.AddListener([self, method] {
                if (TreeViewItem* item = self.Get()) {
                    (item->*method)();
                }
            });
        }
    };
    bind("ContextButton", &TreeViewItem::ContextButtonClick);
    bind("TreeViewButton", &TreeViewItem::TreeViewButtonClicked);
}

void TreeViewItem::Turn(bool expanded) {
    if (engine::SceneObject* arrow = sceneObject()->FindChild("ContextButton")) {
        arrow->transform()->SetLocalEulerAngles({0, 0, expanded ? 0.0f : 90.0f});
    }
    IsExpanding = expanded;
    ShowDescendants(expanded);
}

// Descends only into children that are expanded themselves. If A holds B and B holds C, closing A
// hides B and also C when B is open; B stays marked as open, so reopening A shows both again.
void TreeViewItem::ShowDescendants(bool show) {
    for (int i = 0; i < GetChildrenNumber(); ++i) {
        TreeViewItem* child = GetChildrenByIndex(i);
        if (child == nullptr) {
            continue;
        }
        child->sceneObject()->SetActive(show);
        if (child->IsExpanding) {
            child->ShowDescendants(show);
        }
    }
}

// The flag blocks re-entry while the row is turning. Callers that collapse many rows pass false
// and refresh once themselves.
void TreeViewItem::Collapse(bool refresh) {
    if (_isRefreshing) {
        return;
    }
    _isRefreshing = true;
    Turn(false);
    if (refresh && Controler) {
        Controler->RefreshTreeView();
    }
    _isRefreshing = false;
}

void TreeViewItem::Expand(bool refresh) {
    if (_isRefreshing) {
        return;
    }
    _isRefreshing = true;
    Turn(true);
    if (refresh && Controler) {
        Controler->RefreshTreeView();
    }
    _isRefreshing = false;
}

// The other rows are collapsed first, and this row is left out of that, so IsExpanding still holds
// its old state when it is flipped below. The final refresh is needed because the flip changes
// which rows are visible.
void TreeViewItem::ContextButtonClick() {
    TreeViewControl* control = Controler.Get();
    if (control != nullptr && Data != nullptr) {
        if (Data->ParentID == -1) {
            control->CollapseAllExcept(Data->SelfID);
        } else {
            control->CollapseAllSiblings(Data->SelfID, Data->ParentID);
        }
    }
    if (_isRefreshing) {
        return;
    }
    _isRefreshing = true;
    Turn(!IsExpanding);
    if (control != nullptr) {
        control->RefreshTreeView();
    }
    _isRefreshing = false;
}

void TreeViewItem::TreeViewButtonClicked() {
    // Must come first: the checks on IsExpanding below mean the state after the click. Leaves flip
    // as well, though they have nothing to show.
    ContextButtonClick();
    TreeViewControl* control = Controler.Get();
    if (control == nullptr || Data == nullptr) {
        return;
    }
    const bool leaf = GetChildrenNumber() == 0;
    if (leaf) {
        // A root leaf has no branch above it: its own branch is itself.
        control->SetAllUnSelectedExcept(
            Data->ParentID == -1 ? Data->SelfID : control->GetRootParentID(Data->ParentID));
    }
    if (IsExpanding) {
        control->SetSelected(Data->SelfID, Data->ParentID);
    } else {
        control->SetUnSelected(Data->SelfID, Data->ParentID);
    }
    // A leaf reports on each click, a branch only on the click that opens it.
    if (select_cb && (leaf || IsExpanding)) {
        const SelectCallback cb = select_cb;  // the callback may replace itself
        cb(Data);
    }
}

void TreeViewItem::AddChildren(TreeViewItem* item) {
    if (!_children) {
        _children.emplace();
    }
    _children->emplace_back(item);
}

// Removes the first match only and leaves the child's own parent reference unchanged.
void TreeViewItem::RemoveChildren(TreeViewItem* item) {
    if (_children) {
        auto it = std::find(_children->begin(), _children->end(), engine::Ref<TreeViewItem>(item));
        if (it != _children->end()) {
            _children->erase(it);
        }
    }
}

void TreeViewItem::RemoveChildren(int index) {
    if (_children && index >= 0 && index < static_cast<int>(_children->size())) {
        _children->erase(_children->begin() + index);
    }
}

// Counts entries even if their item is gone, so GetChildrenByIndex can return null for an index
// within range and loops must check for it.
int TreeViewItem::GetChildrenNumber() const {
    return _children ? static_cast<int>(_children->size()) : 0;
}

TreeViewItem* TreeViewItem::GetChildrenByIndex(int index) const {
    if (!_children || index < 0 || index >= static_cast<int>(_children->size())) {
        return nullptr;
    }
    return (*_children)[static_cast<std::size_t>(index)].Get();
}

TreeViewItem* TreeViewItem::GetFirstLeaf() {
    TreeViewItem* first = GetChildrenByIndex(0);
    return first != nullptr ? first : this;
}

}  // namespace Corvane
