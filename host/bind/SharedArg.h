#pragma once

#include <memory>

#include "binding/core/Stack.h"

namespace Corvane {

// A shared host object (an asset) taken from a script value, sharing ownership with the
// script's hold on it: nil reads as null; a destroyed object or one of another class does
// not fit the argument.
template <class T>
struct SharedArg {
    std::shared_ptr<T> ptr;
};

}  // namespace Corvane

namespace binding {

template <class T>
struct Stack<Corvane::SharedArg<T>> {
    static bool Check(lua_State* L, int i) {
        if (lua_isnil(L, i)) {
            return true;
        }
        const Box* box = ToBox(L, i);
        return box != nullptr && box->keep != nullptr && ToObject(L, i, &ClassOf<T>()) != nullptr;
    }
    static Corvane::SharedArg<T> Get(lua_State* L, int i) {
        const Box* box = ToBox(L, i);
        T* object = static_cast<T*>(ToObject(L, i, &ClassOf<T>()));
        if (box == nullptr || box->keep == nullptr || object == nullptr) {
            return {};
        }
        return {std::shared_ptr<T>(box->keep, object)};
    }
};

}  // namespace binding
