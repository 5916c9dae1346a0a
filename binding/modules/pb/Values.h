#pragma once

#include <cstdint>
#include <string_view>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Options.h"
#include "binding/modules/pb/Types.h"

// Values crossing between Lua and fields: integers of every width from numbers and
// text, 64-bit values and enums as decoding gives them, and defaults.
namespace binding::pb {

// Integer text: decimal or "0x" hexadecimal, an optional "-" and an optional leading
// "#" (the form large ids are kept in). Gives the two's-complement pattern of the value;
// false unless the text is such an integer within 64 bits (either signed or unsigned).
bool ParseIntegerText(std::string_view text, uint64_t& bits);

// The integer part of a finite number, wrapped to 64 bits as a cast to a narrower
// type wraps.
uint64_t WrapNumber(double value);

// A number as a float field holds it: rounded to the nearest float, infinity once the
// value is nearer to 2^128 than to the largest float.
float NarrowToFloat(double value);

// 64-bit values decode as numbers while exact (magnitude up to 2^53), and beyond that
// as decimal text: plain, or with a leading "#" under int64_as_string.
void PushInt64(lua_State* L, int64_t value, const Options& options);
void PushUInt64(lua_State* L, uint64_t value, const Options& options);

// An enum number as its name (the alias declared last) or, when it has none or enums
// decode as values, the number.
void PushEnum(lua_State* L, const EnumType* type, int32_t number, const Options& options);

// Pushes a field's default value (see Field::defaultValue).
void PushDefault(lua_State* L, const Field& field, const Options& options);

}  // namespace binding::pb
