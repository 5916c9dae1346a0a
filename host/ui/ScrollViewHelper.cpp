/*
 * Answers a recycling list's questions with script functions. InitData stores the functions and
 * the cell count without touching the list; ReloadData is a separate call that passes the reload
 * on. When the list asks for a size or a cell, the index is raised from 0-based to 1-based and the
 * script is called through Ask. A script failure therefore ends as a size of 0 or as a missing or
 * unfilled cell, not as an exception in the middle of the list's work.
 */
#include "host/ui/ScrollViewHelper.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "binding/core/Stack.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<ScrollItemView>();
    engine::ComponentRegistry::Register<ScrollViewHelper>({
        engine::LinkField<ScrollViewHelper, engine::RecyclingList>(
            "scroller", &ScrollViewHelper::scroller, "recycling list"),
    });
    return true;
}();

// The scene object a script value stands for: a scene object, or a component's object.
engine::SceneObject* SceneObjectOf(const binding::Value& value) {
    // A value that is no script reference, such as a number, gives null before the Lua stack is
    // touched. Past that point the one pushed value is popped again, so the stack has its old
    // height on return.
    const auto* ref = std::get_if<binding::LuaRef>(&value);
    lua_State* L = ref != nullptr ? ref->state() : nullptr;
    if (L == nullptr) {
        return nullptr;
    }
    ref->Push(L);
    engine::SceneObject* object = binding::Stack<engine::SceneObject*>::Get(L, -1);
    if (object == nullptr) {
        if (engine::Component* c = binding::Stack<engine::Component*>::Get(L, -1)) {
            object = c->sceneObject();
        }
    }
    lua_pop(L, 1);
    return object;
}

// The list asks in the middle of its own work (a reload, a scroll): a failing script
// function is logged with the cell it was asked about and its answer counts as none.
template <class... A>
std::vector<binding::Value> Ask(const binding::LuaFunction& fn, const char* what, int index,
                                A&&... args) {
    try {
        return fn.Call(index, std::forward<A>(args)...);
    } catch (const std::exception& e) {
        engine::log::Error(std::string("ScrollViewHelper: the ") + what +
                           " function failed for cell " + std::to_string(index) + ": " + e.what());
        return {};
    }
}

}  // namespace

void ScrollViewHelper::OnCreate() {
    RunLinks();
}

void ScrollViewHelper::OnStart() {
    if (!scroller) {
        scroller = engine::Ref<engine::RecyclingList>(GetComponent<engine::RecyclingList>());
    }
    if (engine::RecyclingList* list = List("start")) {
        list->SetSource(this, this);
    }
}

// Before the start only the reference is kept, and OnStart then attaches the source.
void ScrollViewHelper::SetScroller(engine::RecyclingList* list) {
    scroller = engine::Ref<engine::RecyclingList>(list);
    if (list != nullptr && started()) {
        list->SetSource(this, this);
    }
}

// Lets go of the script functions here, so the component does not hold on to them until its
// members are destructed.
void ScrollViewHelper::OnDestroyed() {
    getIndexPrefabFun.Release();
    updateItemFun.Release();
    getPrefabHeightFun.Release();
}

// Gives null after a warning that names the caller, such as ScrollViewHelper.ReloadData. The
// callers then do nothing, so a script call without a list costs only a log line.
engine::RecyclingList* ScrollViewHelper::List(const char* what) const {
    engine::RecyclingList* list = scroller.Get();
    if (list == nullptr) {
        engine::log::Warning(std::string("ScrollViewHelper.") + what + ": '" + name() +
                             "' has no recycling list");
    }
    return list;
}

// The parameters come in another order than the fields are declared, and the three functions share
// one type, so a swapped pair would still compile.
void ScrollViewHelper::InitData(binding::LuaFunction update, binding::LuaFunction prefab,
                                binding::LuaFunction height, int total) {
    updateItemFun = std::move(update);
    getIndexPrefabFun = std::move(prefab);
    getPrefabHeightFun = std::move(height);
    totalNum = total;
}

void ScrollViewHelper::ReloadData() {
    if (engine::RecyclingList* list = List("ReloadData")) {
        list->ReloadData(0);
    }
}

void ScrollViewHelper::ClearAll() {
    if (engine::RecyclingList* list = List("ClearAll")) {
        list->ClearAll();
    }
}

// Script cell 1 is the list's cell 0.
void ScrollViewHelper::JumpToDataIndex(int index) {
    if (engine::RecyclingList* list = List("JumpToDataIndex")) {
        list->JumpToDataIndex(index - 1, 0, 0, true);
    }
}

int ScrollViewHelper::GetNumberOfCells(engine::RecyclingList&) {
    return totalNum;
}

float ScrollViewHelper::GetCellViewSize(engine::RecyclingList&, int dataIndex) {
    if (!getPrefabHeightFun.IsValid()) {
        engine::log::Warning("ScrollViewHelper: no height function; cell " +
                             std::to_string(dataIndex + 1) + " has size 0");
        return 0;
    }
    const std::vector<binding::Value> results = Ask(getPrefabHeightFun, "height", dataIndex + 1);
    // An empty result covers both a failed call and a function that returned nothing. The finite
    // test has to come before the cast to int, which is undefined for NaN and infinity. A result
    // of 80.9 gives the size 80.
    const double* size = results.empty() ? nullptr : std::get_if<double>(&results[0]);
    if (size == nullptr || !std::isfinite(*size)) {
        engine::log::Error("ScrollViewHelper: the height function gave no number for cell " +
                           std::to_string(dataIndex + 1) + "; its size is 0");
        return 0;
    }
    // Cell sizes are whole numbers: the script's number cut to an integer.
    return static_cast<float>(static_cast<int>(*size));
}

engine::SceneObject* ScrollViewHelper::GetCellView(engine::RecyclingList& list, int dataIndex,
                                                   int) {
    const int index = dataIndex + 1;
    engine::SceneObject* prototype = nullptr;
    if (getIndexPrefabFun.IsValid()) {
        const std::vector<binding::Value> results = Ask(getIndexPrefabFun, "template", index);
        // A failed call, an empty answer and a value that is no object all end as a null
        // prototype, and so in the one warning below.
        prototype = results.empty() ? nullptr : SceneObjectOf(results[0]);
    }
    if (prototype == nullptr) {
        engine::log::Warning("ScrollViewHelper: no cell template for cell " +
                             std::to_string(index));
        return nullptr;
    }
    // Held as a Ref because the update function is script code that may destroy the cell; the
    // return then gives null and not a dangling pointer. If the update fails, the cell is still
    // returned.
    engine::Ref<engine::SceneObject> cell(list.GetCellView(prototype));
    if (cell && updateItemFun.IsValid()) {
        Ask(updateItemFun, "update", index, cell.Get());
    }
    return cell.Get();
}
