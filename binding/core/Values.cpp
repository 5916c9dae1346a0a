/*
 * Builds the script-side value types from Lua source held in a string, and moves such values
 * between Lua tables and C++ floats. OpenValueTypes has to run first on a state: it compiles the
 * source and keeps the four class tables in the Lua registry, where PushValue later looks them up
 * as metatables. HasNumbers and Number handle the opposite direction, one testing a table's fields
 * and the other reading one of them.
 */
#include "binding/core/Values.h"

#include <cstring>

#include "binding/core/LuaState.h"

namespace binding {
namespace {

// The registry is one table shared by all native code in the state, so the prefix keeps these keys
// apart from others.
const char* const kMetaPrefix = "corvane.value.";

// The value types' script side. Each class table is its instances' metatable. What runs
// per value (making one, comparing, adding, scaling) is written out field by field for
// each type, with no loop: a compiled loop that builds or combines values then stays one
// trace, and the values it does not keep are never allocated.
const char* const kValueTypes = R"lua(
local setmetatable, rawget, sqrt, format, loadstring = setmetatable, rawget, math.sqrt,
  string.format, loadstring

-- `pattern` once per field ("$f" the field, "$d" its default), joined by `sep`.
local function each(fields, pattern, sep)
  local parts = {}
  for i, f in ipairs(fields) do
    parts[i] = pattern:gsub("%$f", f):gsub("%$d", tostring(fields.defaults[f] or 0))
  end
  return table.concat(parts, sep)
end

-- The function in `source`, which sees the type `c` and the helpers named here.
local function compile(source, c, helpers)
  local make = assert(loadstring(
    "local c, setmetatable, rawget, op, scale = ...\nreturn " .. source, "=values"))
  helpers = helpers or {}
  return make(c, setmetatable, rawget, helpers.op, helpers.scale)
end

local function class(name, fields)
  local c = { __name = name }
  c.__index = c
  c.New = compile("function(" .. each(fields, "$f", ", ") .. ") return setmetatable({ " ..
    each(fields, "$f = $f or $d", ", ") .. " }, c) end", c)
  c.__eq = compile("function(a, b) return " ..
    each(fields, [[rawget(a, "$f") == rawget(b, "$f")]], " and ") .. " end", c)
  c.__tostring = function(o)
    local parts = {}
    for i, f in ipairs(fields) do parts[i] = format("%.3f", o[f] or 0) end
    return name .. "(" .. table.concat(parts, ", ") .. ")"
  end
  return c
end

local function vector(name, fields)
  local c = class(name, fields)
  local function map2(op)
    return compile("function(a, b) return setmetatable({ " ..
      each(fields, "$f = op(a.$f or 0, b.$f or 0)", ", ") .. " }, c) end", c, { op = op })
  end
  local scale = compile("function(v, s) return setmetatable({ " ..
    each(fields, "$f = (v.$f or 0) * s", ", ") .. " }, c) end", c)
  c.__add = map2(function(x, y) return x + y end)
  c.__sub = map2(function(x, y) return x - y end)
  c.__unm = function(a) return scale(a, -1) end
  c.__mul = function(a, b)
    if type(a) == "number" then return scale(b, a) end
    return scale(a, b)
  end
  c.__div = function(a, s) return scale(a, 1 / s) end
  c.Dot = compile("function(a, b) return 0 + " ..
    each(fields, "(a.$f or 0) * (b.$f or 0)", " + ") .. " end", c)
  function c.Magnitude(v) return sqrt(c.Dot(v, v)) end
  function c.Distance(a, b) return c.Magnitude(a - b) end
  function c.Normalize(v)
    local m = c.Magnitude(v)
    if m > 0 then return v / m end
    return scale(v, 0)
  end
  return c
end

Vector2 = vector("Vector2", { "x", "y", defaults = {} })
Vector3 = vector("Vector3", { "x", "y", "z", defaults = {} })
Color = class("Color", { "r", "g", "b", "a", defaults = { a = 1 } })
Rect = class("Rect", { "x", "y", "width", "height", defaults = {} })
function Rect.Contains(r, p)
  return p.x >= r.x and p.x <= r.x + r.width and p.y >= r.y and p.y <= r.y + r.height
end
return Vector2, Vector3, Color, Rect
)lua";

}  // namespace

// The base, string, table and math libraries must already be open, since the chunk uses them as it
// runs. It also sets the classes as globals; a script that reassigns one of those leaves the
// registry entry as it was.
void OpenValueTypes(lua_State* L) {
    if (luaL_loadbuffer(L, kValueTypes, std::strlen(kValueTypes), "=values") != 0) {
        // Copied before the pop, because the characters belong to a Lua string that may be
        // collected once it leaves the stack.
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw ScriptError(error);
    }
    LuaState::ProtectedCall(L, 0, 4);
    const char* names[] = {"Vector2", "Vector3", "Color", "Rect"};
    // The last result, Rect, is on top and lua_setfield pops the top, so the names are walked
    // backwards to pair each with its own table.
    for (int i = 3; i >= 0; --i) {
        lua_setfield(L, LUA_REGISTRYINDEX, (std::string(kMetaPrefix) + names[i]).c_str());
    }
}

namespace values {

// Fields are looked up with metamethods honoured. With x and y required and z optional, {x=1, y=2}
// passes, while {x=1, y=2, z="3"} fails.
bool HasNumbers(lua_State* L, int index, std::initializer_list<const char*> required,
                std::initializer_list<const char*> optional) {
    if (!lua_istable(L, index)) {
        return false;
    }
    for (const char* name : required) {
        lua_getfield(L, index, name);
        // The exact type is tested because lua_isnumber would also accept a numeric string such as
        // "3".
        const bool ok = lua_type(L, -1) == LUA_TNUMBER;
        // Popped before the result is acted on, so both exits leave the stack level and a negative
        // index still names the table next time round.
        lua_pop(L, 1);
        if (!ok) {
            return false;
        }
    }
    for (const char* name : optional) {
        lua_getfield(L, index, name);
        const bool ok = lua_type(L, -1) == LUA_TNUMBER || lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Only nil yields the fallback: a field holding false or a non-numeric string reads as 0, so run
// HasNumbers first where that matters.
float Number(lua_State* L, int index, const char* name, float missing) {
    lua_getfield(L, index, name);
    const float v = lua_isnil(L, -1) ? missing : static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return v;
}

// Leaves one new table on the stack. The type is used as the registry key unchanged, so it must
// include the prefix, as in "corvane.value.Vector3". New is not called, so a field left out stays
// nil and gets no default.
void PushValue(lua_State* L, const char* type,
               std::initializer_list<std::pair<const char*, float>> fields) {
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (const auto& [name, value] : fields) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, type);
    if (lua_istable(L, -1)) {
        lua_setmetatable(L, -2);
    } else {
        lua_pop(L, 1);  // a state opened without the value types: a plain table
    }
}

}  // namespace values
}  // namespace binding
