#pragma once

#include <string>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Schema.h"
#include "binding/modules/pb/Wire.h"

namespace binding::pb {

// Appends the encoding of the Lua table at absolute `index` as a `type` message to
// `out`, in one walk of the table: fields in number order, nested records' lengths
// written once their contents are. Keys that name no field are skipped. On failure
// returns false with `error` naming the field path and what was expected; nothing here
// raises a Lua error.
bool EncodeTable(lua_State* L, Schema& schema, MessageType& type, int index, Buffer& out,
                 std::string& error);

}  // namespace binding::pb
