/*
 * Sets up a temporary script state, binds the host surface into it and prints the text that
 * DescribeSurface derives from that state.
 */
#include "apps/corvane/Api.h"

#include <cstdio>

#include "binding/core/LuaState.h"
#include "binding/core/Surface.h"
#include "engine/log/Log.h"
#include "host/bind/Surface.h"

namespace corvane_app {

int PrintApiReference() {
    engine::log::SetEnabled(false);
    binding::LuaState state;
    state.OpenLibs();
    Corvane::BindSurface(state);
    std::string text = binding::DescribeSurface(state);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace corvane_app
