// Script registration of the paged and recycled scroll views: PageView, ScrollViewHelper
// and ScrollItemView (global scope), and the recycling list they drive (module Engine).
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/core/Stack.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/widgets/RecyclingList.h"
#include "host/bind/Surface.h"
#include "host/ui/PageView.h"
#include "host/ui/ScrollViewHelper.h"

namespace binding {

// A page crosses as a table {btn = button, page = scene object} (a copy).
template <>
struct Stack<PageGroupData> {
    // Only the table type is tested, so any table passes; whether its fields hold a button and a
    // scene object is left to the reads in Get.
    static bool Check(lua_State* L, int i) { return lua_istable(L, i); }
    static PageGroupData Get(lua_State* L, int i) {
        // A negative index counts from the top, and each getfield below pushes a value, so the
        // index is made absolute first. With five values on the stack, -1 becomes 5 and still
        // names the page table once "btn" lies above it; left at -1, the second read would index
        // the button instead.
        i = i < 0 ? lua_gettop(L) + i + 1 : i;
        PageGroupData page;
        lua_getfield(L, i, "btn");
        page.btn = engine::Ref<engine::Button>(Stack<engine::Button*>::Get(L, -1));
        lua_getfield(L, i, "page");
        page.page = engine::Ref<engine::SceneObject>(Stack<engine::SceneObject*>::Get(L, -1));
        // Both fields are dropped together once the page holds its references, which leaves the
        // stack at the height the caller had.
        lua_pop(L, 2);
        return page;
    }
    static void Push(lua_State* L, const PageGroupData& page) {
        lua_createtable(L, 0, 2);
        Stack<engine::Button*>::Push(L, page.btn.Get());
        lua_setfield(L, -2, "btn");
        Stack<engine::SceneObject*>::Push(L, page.page.Get());
        lua_setfield(L, -2, "page");
    }
};

}  // namespace binding

namespace Corvane {

using binding::ClassBuilder;

void BindPageView(binding::Registry& reg) {
    // The m_Pages getter returns the vector by value, so a script that edits the result must
    // assign the whole list back for the view to see it. Setting m_index writes the field alone
    // and does not go through SetIndex.
    ClassBuilder<PageView, engine::Component>(reg, "PageView")
        .Method("SetIndex", &PageView::SetIndex)
        .Property(
            "m_Pages", +[](PageView& v) { return v.m_Pages; },
            +[](PageView& v, std::vector<PageGroupData> pages) { v.m_Pages = std::move(pages); })
        .Property(
            "m_index", +[](PageView& v) { return v.m_index; },
            +[](PageView& v, int index) { v.m_index = index; })
        .Property("Index", &PageView::Index);
}

void BindScrollViewHelper(binding::Registry& reg) {
    using H = ScrollViewHelper;
    using engine::RecyclingList;
    ClassBuilder<H, engine::Component>(reg, "ScrollViewHelper")
        .Method(
            "InitData",
            +[](H& h, binding::LuaFunction update, binding::LuaFunction prefab,
                binding::LuaFunction height, int total) {
                // The three function handles arrive by value and are moved on, so they must not be
                // used here after the call.
                h.InitData(std::move(update), std::move(prefab), std::move(height), total);
            })
        .Method("ReloadData", &H::ReloadData)
        .Method("ClearAll", &H::ClearAll)
        .Method("JumpToDataIndex", &H::JumpToDataIndex)
        .Method(
            "GetCellView",
            +[](H& h, RecyclingList* list, int dataIndex, int cellIndex) {
                // The helper takes the list by reference, so a null pointer has to be answered
                // before it is dereferenced; the script then gets a null cell.
                return list != nullptr ? h.GetCellView(*list, dataIndex, cellIndex) : nullptr;
            })
        .Method(
            "GetCellViewSize",
            +[](H& h, RecyclingList* list, int dataIndex) {
                // Without a list the cell size is 0.
                return list != nullptr ? h.GetCellViewSize(*list, dataIndex) : 0.0f;
            })
        .Method(
            "GetNumberOfCells",
            +[](H& h, RecyclingList* list) {
                // Without a list there are no cells, so a loop over the count does nothing.
                return list != nullptr ? h.GetNumberOfCells(*list) : 0;
            })
        .Property(
            "scroller", +[](H& h) { return h.scroller.Get(); },
            +[](H& h, RecyclingList* list) { h.SetScroller(list); });
    // No members are added here, so a script reaches an item through what its Component base
    // offers.
    ClassBuilder<ScrollItemView, engine::Component>(reg, "ScrollItemView");
}

// Inside module Engine. Its indexes are the list's own, from 0.
void BindRecyclingList(binding::Registry& reg) {
    using engine::RecyclingList;
    // Vertical and Horizontal are the same 0 and 1 that the direction setter accepts. ReloadData
    // and JumpToDataIndex take one lambda for each argument list, and the shorter form leaves the
    // remaining choices to the list itself.
    ClassBuilder<RecyclingList, engine::Component>(reg, "RecyclingList")
        .Constant("Vertical", 0.0)
        .Constant("Horizontal", 1.0)
        .Property(
            "direction", +[](RecyclingList& l) { return static_cast<int>(l.direction); },
            +[](RecyclingList& l, int d) {
                // The cast below would accept any int, so 2 would become a Direction that has no
                // name. Throwing first leaves the old direction in place.
                if (d != 0 && d != 1) {
                    throw std::invalid_argument("direction must be 0 or 1");
                }
                // This writes the field only; the setter does not reload the list.
                l.direction = static_cast<RecyclingList::Direction>(d);
            })
        .Property(
            "spacing", +[](RecyclingList& l) { return l.spacing; },
            +[](RecyclingList& l, float s) { l.spacing = s; })
        .Property("numberOfCells", &RecyclingList::numberOfCells)
        .Method(
            "ReloadData", +[](RecyclingList& l) { l.ReloadData(); },
            +[](RecyclingList& l, float normalized) { l.ReloadData(normalized); })
        .Method("ClearAll", &RecyclingList::ClearAll)
        .Method(
            "JumpToDataIndex", +[](RecyclingList& l, int i) { l.JumpToDataIndex(i); },
            +[](RecyclingList& l, int i, float scrollerOffset, float cellOffset, bool useSpacing) {
                l.JumpToDataIndex(i, scrollerOffset, cellOffset, useSpacing);
            })
        .Method("GetCellView", &RecyclingList::GetCellView)
        .Method("CellAt", &RecyclingList::CellAt)
        .Method("CellStart", &RecyclingList::CellStart)
        .Method("VisibleDataIndexes", &RecyclingList::visibleDataIndexes);
}

}  // namespace Corvane
