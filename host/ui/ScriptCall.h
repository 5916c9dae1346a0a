#pragma once

#include <exception>
#include <string>
#include <utility>

#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/log/Log.h"

namespace Corvane {

// Calls a script function bound to a UI event. A script error is logged with `what`
// and goes no further: the event's other handlers still run.
template <class... A>
void CallBound(const binding::LuaFunction& fn, const char* what, A&&... args) {
    if (!fn.IsValid()) {
        return;
    }
    try {
        fn.Call(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        engine::log::Error(std::string(what) + ": " + e.what());
    }
}

}  // namespace Corvane
