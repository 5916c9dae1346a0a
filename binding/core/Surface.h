#pragma once

#include <string>

#include "binding/core/LuaState.h"

namespace binding {

// The script API reference of a bound state, as Markdown: every registered class in
// registration order with its members, produced from the registration itself.
std::string DescribeSurface(const LuaState& state);

}  // namespace binding
