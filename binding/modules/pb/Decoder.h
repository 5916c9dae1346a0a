#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Options.h"
#include "binding/modules/pb/Schema.h"

namespace binding::pb {

// Decodes `data` as a `type` message straight into Lua tables, created with room for
// what they will hold. Pushes the table, or fills the table at absolute index `into`
// when it is not 0 (then pushes nothing; fields of it the data does not carry are
// kept). On failure returns false with `error` set and the stack as it was; nothing
// here raises a Lua error.
bool DecodeMessage(lua_State* L, Schema& schema, const Options& options, MessageType& type,
                   const uint8_t* data, size_t size, int into, std::string& error);

// Pushes the table of `type`'s defaults: every scalar field outside oneofs that has one,
// with `__index` on itself. The same table serves as the metatable of decoded tables
// under use_default_metatable, until the schemas or the options change.
void PushDefaults(lua_State* L, Schema& schema, const Options& options, MessageType& type);

}  // namespace binding::pb
