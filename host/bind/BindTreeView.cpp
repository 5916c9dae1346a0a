// Script registration of the tree view: TreeViewControl, TreeViewItem and TreeViewData
// (global scope).
#include <memory>
#include <string>
#include <vector>

#include "binding/core/Class.h"
#include "binding/core/Stack.h"
#include "engine/assets/Asset.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "host/bind/Surface.h"
#include "host/ui/TreeView.h"

namespace Corvane {
namespace {

// A host object a script holds, taken with shared ownership: nil, or a box of T (records)
// or of an asset of type T (templates, textures). Null for nil and destroyed assets.
template <class T>
struct Shared {
    // A non-null value shares ownership with the script's box, so the object outlives the script's
    // handle for as long as C++ keeps this pointer.
    std::shared_ptr<T> value;
};

}  // namespace
}  // namespace Corvane

namespace binding {

// Target finds the raw pointer, Check decides whether an argument is acceptable, and Get adds the
// ownership. The specialization must stand before BindTreeView, where Shared is first used as a
// parameter type.
template <class T>
struct Stack<Corvane::Shared<T>> {
    // Returns the object without ownership, or null when the value is not a box, its asset is no
    // longer alive, or it holds another type.
    static T* Target(lua_State* L, int i) {
        const Box* box = ToBox(L, i);
        if (box == nullptr) {
            return nullptr;
        }
        // The choice is made at compile time, so only one branch is built for each T. Records such
        // as TreeViewData therefore need not derive from engine::Object, which the dynamic_cast
        // branch relies on.
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            // The life test has to come before the control block's target is read, since that
            // pointer is of use only while the object lives.
            if (box->watch == nullptr || !IsWatchedAlive(box->watch)) {
                return nullptr;
            }
            // The watch does not carry the asset's type, so the target is reached through its
            // control block and then tested. A live texture passed where a template is expected
            // gives null here.
            return dynamic_cast<T*>(
                static_cast<const engine::detail::ObjectControl*>(box->watch.get())->target);
        } else {
            // Records are matched by their registered class instead of by a C++ cast.
            return static_cast<T*>(ToObject(L, i, &ClassOf<T>()));
        }
    }
    // Nil is accepted as "no object", but a box whose asset is dead or of another type is not.
    // This matters to callers that choose between overloads or report bad arguments by way of
    // Check.
    static bool Check(lua_State* L, int i) { return lua_isnil(L, i) || Target(L, i) != nullptr; }
    static Corvane::Shared<T> Get(lua_State* L, int i) {
        T* target = lua_isnil(L, i) ? nullptr : Target(L, i);
        const Box* box = target != nullptr ? ToBox(L, i) : nullptr;
        // A box without keep has no owner to share, so the result is empty instead of a pointer
        // that nothing keeps alive.
        if (box == nullptr || box->keep == nullptr) {
            return {};
        }
        // This is the aliasing constructor of shared_ptr: the new pointer counts as one more owner
        // of keep but points at target. No second control block is made, so the object cannot be
        // deleted twice.
        return {std::shared_ptr<T>(box->keep, target)};
    }
};

}  // namespace binding

namespace Corvane {

void BindTreeView(binding::Registry& reg) {
    using binding::ClassBuilder;
    using engine::SceneObject;
    using C = TreeViewControl;
    using I = TreeViewItem;
    using D = TreeViewData;
    using Records = std::vector<std::shared_ptr<D>>;

    // ParseLuaTable is static in C++, so its lambda ignores the control. GetAllRoots and
    // GetAllRootsArray are two script names for the same call. ClickItemEvent is read and set
    // through methods, while the layout numbers and textures are plain fields whose setters do
    // nothing beyond storing the value.
    ClassBuilder<C, engine::Component>(reg, "TreeViewControl")
        .Method(
            "ClickItem", +[](C& c, SceneObject* row) { c.ClickItem(row); })
        .Method(
            "ParseLuaTable", +[](C&, binding::LuaTable t) { return C::ParseLuaTable(t); })
        .Method(
            "InitData", +[](C& c, binding::LuaTable t) { c.InitData(t); })
        .Method(
            "GetItemByID", +[](C& c, int id) { return c.GetItemByID(id); })
        .Method(
            "GetRootParentID", +[](C& c, int id) { return c.GetRootParentID(id); })
        .Method(
            "GetAllLeaves", +[](C& c) { return c.GetAllLeaves(); })
        .Method(
            "GetAllRoots", +[](C& c) { return c.GetAllRoots(); })
        .Method(
            "GetAllRootsArray", +[](C& c) { return c.GetAllRoots(); })
        .Method(
            "GetFirstRoot", +[](C& c) { return c.GetFirstRoot(); })
        .Method(
            "GetAllNoneLeaves", +[](C& c) { return c.GetAllNoneLeaves(); })
        .Method(
            "GenerateTreeView", +[](C& c) { c.GenerateTreeView(); })
        .Method(
            "CollapseAll", +[](C& c) { c.CollapseAll(); })
        .Method(
            "CollapseAllExcept", +[](C& c, int except) { c.CollapseAllExcept(except); })
        .Method(
            "CollapseAllSiblings",
            +[](C& c, int self, int parent) { c.CollapseAllSiblings(self, parent); })
        .Method(
            "SetAllUnSelectedExcept", +[](C& c, int except) { c.SetAllUnSelectedExcept(except); })
        .Method(
            "SetUnSelectedRecusive", +[](C& c, SceneObject* row) { c.SetUnSelectedRecusive(row); })
        .Method(
            "SetUnSelected", +[](C& c, int self, int parent) { c.SetUnSelected(self, parent); })
        .Method(
            "SetItemSelected",
            +[](C& c, SceneObject* row, bool selected) { c.SetItemSelected(row, selected); })
        .Method(
            "SetSelected", +[](C& c, int self, int parent) { c.SetSelected(self, parent); })
        .Method(
            "RefreshTreeView", +[](C& c) { c.RefreshTreeView(); })
        .Property(
            "Data", +[](C& c) { return c.Data; },
            +[](C& c, std::vector<Shared<D>> records) {
                // The script's list arrives as Shared wrappers, because that type is what carries
                // ownership across, and is unwrapped into the plain shared pointers that Data
                // holds. The records themselves are not copied: if a script later sets Name on one
                // of them, the control's entry shows the new name.
                Records data;
                for (auto& r : records) {
                    // Order is kept and nothing is filtered, so a wrapper without a value becomes
                    // a null entry at the same position.
                    data.push_back(std::move(r.value));
                }
                // The new list is complete before it replaces the old one. The setter does not
                // rebuild the rows; GenerateTreeView and RefreshTreeView are separate calls for
                // the script to make.
                c.Data = std::move(data);
            })
        .Property(
            "Template", +[](C& c) { return c.Template; },
            +[](C& c, Shared<engine::ObjectTemplate> t) { c.Template = std::move(t.value); })
        .Property(
            "TreeItems", +[](C& c) { return c.TreeItems.Get(); },
            +[](C& c, engine::Transform* t) { c.TreeItems = engine::Ref<engine::Transform>(t); })
        .Property(
            "VerticalItemSpace", +[](C& c) { return c.VerticalItemSpace; },
            +[](C& c, int v) { c.VerticalItemSpace = v; })
        .Property(
            "HorizontalItemSpace", +[](C& c) { return c.HorizontalItemSpace; },
            +[](C& c, int v) { c.HorizontalItemSpace = v; })
        .Property(
            "ItemWidth", +[](C& c) { return c.ItemWidth; }, +[](C& c, int v) { c.ItemWidth = v; })
        .Property(
            "ItemHeight", +[](C& c) { return c.ItemHeight; },
            +[](C& c, int v) { c.ItemHeight = v; })
        .Property(
            "SelectedTexture", +[](C& c) { return c.SelectedTexture; },
            +[](C& c, Shared<engine::Texture> t) { c.SelectedTexture = std::move(t.value); })
        .Property(
            "UnSelectedTexture", +[](C& c) { return c.UnSelectedTexture; },
            +[](C& c, Shared<engine::Texture> t) { c.UnSelectedTexture = std::move(t.value); })
        .Property(
            "ClickItemEvent", +[](C& c) { return c.ClickItemFunction(); },
            +[](C& c, binding::LuaFunction fn) { c.SetClickItemEvent(std::move(fn)); });

    // RemoveChildren has two forms, one taking a position and one taking the child item, told
    // apart by the argument's type. Setting IsExpanding changes only the flag and calls neither
    // Expand nor Collapse. Controler is held as an engine Ref made from the raw pointer, whereas
    // Data shares ownership of its record.
    ClassBuilder<I, engine::Component>(reg, "TreeViewItem")
        .Method(
            "AddClickCB",
            +[](I& i, std::function<void(std::shared_ptr<D>)> fn) { i.AddClickCB(std::move(fn)); })
        .Method(
            "TreeViewButtonClicked", +[](I& i) { i.TreeViewButtonClicked(); })
        .Method(
            "ContextButtonClick", +[](I& i) { i.ContextButtonClick(); })
        .Method(
            "Collapse", +[](I& i, bool refresh) { i.Collapse(refresh); })
        .Method(
            "Expand", +[](I& i, bool refresh) { i.Expand(refresh); })
        .Method(
            "GetHierarchy", +[](I& i) { return i.GetHierarchy(); })
        .Method(
            "SetHierarchy", +[](I& i, int depth) { i.SetHierarchy(depth); })
        .Method(
            "GetParent", +[](I& i) { return i.GetParent(); })
        .Method(
            "SetParent", +[](I& i, I* parent) { i.SetParent(parent); })
        .Method(
            "AddChildren", +[](I& i, I* child) { i.AddChildren(child); })
        .Method(
            "RemoveChildren", +[](I& i, int index) { i.RemoveChildren(index); },
            +[](I& i, I* child) { i.RemoveChildren(child); })
        .Method(
            "GetChildrenNumber", +[](I& i) { return i.GetChildrenNumber(); })
        .Method(
            "GetChildrenByIndex", +[](I& i, int index) { return i.GetChildrenByIndex(index); })
        .Method(
            "GetFirstLeaf", +[](I& i) { return i.GetFirstLeaf(); })
        .Property(
            "Controler", +[](I& i) { return i.Controler.Get(); },
            +[](I& i, C* c) { i.Controler = engine::Ref<C>(c); })
        .Property(
            "IsExpanding", +[](I& i) { return i.IsExpanding; },
            +[](I& i, bool v) { i.IsExpanding = v; })
        .Property(
            "Data", +[](I& i) { return i.Data; },
            +[](I& i, Shared<D> d) { i.Data = std::move(d.value); });

    // A record is made either empty, to be filled through its properties, or from all five values
    // at once. The property setters change only the record and tell no control or item about it.
    ClassBuilder<D>(reg, "TreeViewData")
        .Constructor(
            +[] { return std::make_shared<D>(); },
            +[](const std::string& name, int parent, int self, bool redPoint,
                const std::string& extra) {
                // The parent's ID comes before the record's own: in ("Bag", 1, 4, false, "") the
                // parent is 1 and the record is 4. Both are ints, so swapping them raises no
                // error.
                return std::make_shared<D>(name, parent, self, redPoint, extra);
            })
        .Property(
            "Name", +[](D& d) { return d.Name; }, +[](D& d, const std::string& v) { d.Name = v; })
        .Property(
            "ParentID", +[](D& d) { return d.ParentID; }, +[](D& d, int v) { d.ParentID = v; })
        .Property(
            "SelfID", +[](D& d) { return d.SelfID; }, +[](D& d, int v) { d.SelfID = v; })
        .Property(
            "RedPoint", +[](D& d) { return d.RedPoint; }, +[](D& d, bool v) { d.RedPoint = v; })
        .Property(
            "Extra", +[](D& d) { return d.Extra; },
            +[](D& d, const std::string& v) { d.Extra = v; });
}

}  // namespace Corvane
