#pragma once

#include <memory>
#include <type_traits>

#include "binding/core/Stack.h"
#include "engine/core/Object.h"

namespace Corvane {

// A shared host object (an asset) taken from a script value, sharing ownership with the
// script's hold on it: nil reads as null; a destroyed object or one of another class does
// not fit the argument. Assets of kinds scripts have no class for (object templates
// delivered by asset requests, say) are told apart by their engine type.
template <class T>
struct SharedArg {
    std::shared_ptr<T> ptr;
};

}  // namespace Corvane

namespace binding {

template <class T>
struct Stack<Corvane::SharedArg<T>> {
    static T* Object(lua_State* L, int i, const Box& box) {
        if (void* object = ToObject(L, i, &ClassOf<T>())) {
            return static_cast<T*>(object);
        }
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            if (IsWatchedAlive(box.watch)) {
                return dynamic_cast<T*>(
                    static_cast<const engine::detail::ObjectControl*>(box.watch.get())->target);
            }
        }
        return nullptr;
    }
    static bool Check(lua_State* L, int i) {
        if (lua_isnil(L, i)) {
            return true;
        }
        const Box* box = ToBox(L, i);
        return box != nullptr && box->keep != nullptr && Object(L, i, *box) != nullptr;
    }
    static Corvane::SharedArg<T> Get(lua_State* L, int i) {
        const Box* box = ToBox(L, i);
        T* object = box != nullptr ? Object(L, i, *box) : nullptr;
        if (box == nullptr || box->keep == nullptr || object == nullptr) {
            return {};
        }
        return {std::shared_ptr<T>(box->keep, object)};
    }
};

}  // namespace binding
