/*
 * Converts between Lua values and the 64-bit patterns that fields hold. Text and doubles come in
 * as two's-complement bits, and the push functions turn stored bits back into Lua numbers or,
 * where a double would lose digits, decimal text. Defaults take the same push paths, so a default
 * looks to Lua like a decoded value. Each push function leaves exactly one value on the Lua stack.
 */
#include "binding/modules/pb/Values.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace binding::pb {
namespace {

// The first integer a double cannot hold is 2^53 + 1 = 9007199254740993, which would round to
// 9007199254740992.
constexpr uint64_t kExactInDouble = uint64_t{1} << 53;

// The longest output is "#", "-" and 20 digits, 22 characters, so the buffer has room. Lua gets
// the length, hence no terminator.
void PushDecimal(lua_State* L, bool negative, uint64_t magnitude, bool hash) {
    char buffer[24];
    char* p = buffer;
    if (hash) {
        *p++ = '#';
    }
    if (negative) {
        *p++ = '-';
    }
    p = std::to_chars(p, buffer + sizeof buffer, magnitude).ptr;
    lua_pushlstring(L, buffer, static_cast<size_t>(p - buffer));
}

}  // namespace

// The order is fixed: "#", then sign, then "0x", so "#-0x10" is read and "-#5" is not. `bits` is
// written only on success.
bool ParseIntegerText(std::string_view text, uint64_t& bits) {
    if (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" stays decimal and fails below, because parsing stops at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // Rejects overflow and trailing characters. The unsigned parse takes no sign itself, so "--5"
    // fails too.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    // Negative text reaches down to -2^63, while positive text may use all 64 bits.
    if (negative && magnitude > (uint64_t{1} << 63)) {
        return false;
    }
    bits = negative ? ~magnitude + 1 : magnitude;
    return true;
}

uint64_t WrapNumber(double value) {
    const double whole = std::trunc(value);
    if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) {
        // Goes through int64_t because casting a negative double straight to an unsigned type is
        // undefined: -1.5 becomes -1, then all bits set.
        return static_cast<uint64_t>(static_cast<int64_t>(whole));
    }
    double wrapped = std::fmod(whole, 18446744073709551616.0);  // exact
    if (wrapped < 0) {
        // Beyond 2^63 doubles are multiples of 2048, so this sum is exact and stays below 2^64.
        wrapped += 18446744073709551616.0;
    }
    return static_cast<uint64_t>(wrapped);
}

float NarrowToFloat(double value) {
    // Halfway between the largest float and 2^128: from here on the nearest float is
    // infinity. Below it the conversion rounds to nearest, as the hardware does.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;
    if (std::fabs(value) >= kOverflow) {
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

void PushInt64(lua_State* L, int64_t value, const Options& options) {
    // Negating in unsigned arithmetic also works for the smallest int64, whose magnitude 2^63 does
    // not fit in int64_t.
    const uint64_t magnitude =
        value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    if (magnitude <= kExactInDouble) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    } else {
        PushDecimal(L, value < 0, magnitude, options.int64AsString);
    }
}

void PushUInt64(lua_State* L, uint64_t value, const Options& options) {
    if (value <= kExactInDouble) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    } else {
        PushDecimal(L, false, value, options.int64AsString);
    }
}

void PushEnum(lua_State* L, const EnumType* type, int32_t number, const Options& options) {
    if (options.enumAsName && type != nullptr) {
        auto it = type->byNumber.find(number);
        if (it != type->byNumber.end()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, type->names);
            // Lua arrays start at 1, the value index at 0. Removing the names table afterwards
            // leaves just the name.
            lua_rawgeti(L, -1, it->second + 1);
            lua_remove(L, -2);
            return;
        }
    }
    lua_pushnumber(L, number);
}

void PushDefault(lua_State* L, const Field& field, const Options& options) {
    const DefaultValue& d = field.defaultValue;
    switch (field.kind) {
        case Kind::Int64:
        case Kind::SInt64:
        case Kind::SFixed64:
            PushInt64(L, d.integer, options);
            break;
        case Kind::UInt64:
        case Kind::Fixed64:
            PushUInt64(L, static_cast<uint64_t>(d.integer), options);
            break;
        case Kind::Int32:
        case Kind::SInt32:
        case Kind::SFixed32:
            lua_pushnumber(L, static_cast<int32_t>(d.integer));
            break;
        case Kind::UInt32:
        case Kind::Fixed32:
            // The cast keeps the low 32 bits, unsigned: a stored -1 gives 4294967295.
            lua_pushnumber(L, static_cast<uint32_t>(d.integer));
            break;
        case Kind::Double:
            lua_pushnumber(L, d.number);
            break;
        case Kind::Float:
            lua_pushnumber(L, static_cast<double>(NarrowToFloat(d.number)));
            break;
        case Kind::Bool:
            lua_pushboolean(L, d.integer != 0);
            break;
        case Kind::String:
        case Kind::Bytes:
            lua_pushlstring(L, d.bytes.data(), d.bytes.size());
            break;
        case Kind::Enum:
            PushEnum(L, field.enumeration, static_cast<int32_t>(d.integer), options);
            break;
        default:
            // Messages, groups and unresolved kinds have no scalar default.
            lua_pushnil(L);
            break;
    }
}

}  // namespace binding::pb
