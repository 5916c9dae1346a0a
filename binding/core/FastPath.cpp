/*
 * Turns a bound getter, setter or static function that has a thunk into a Lua function specialised
 * for its value kind. PushFastEntry decides whether an entry qualifies, gets the state's factory
 * table from PushFactory, and calls one of its builders, which writes Lua source for that one
 * entry and compiles it. Data members go through PushField instead, so the generated code can read
 * box memory directly at the offsets Layout measures. Each result closes over raw addresses of the
 * entry's data and over the regular function from PushEntry, to which it hands whatever it cannot
 * answer.
 */
#include "binding/core/FastPath.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "binding/core/Registry.h"

namespace binding {
namespace {

// Registry key of the builder table the factory chunk returns. Keeping it there means the chunk
// runs once per state, so all fast functions of that state share the same `buf` and `status`.
const char* const kFastKey = "corvane.fast";

// Builds the fast functions of one state. Each calls its thunk through the FFI with the
// state's one call buffer (thunks never call back into the state, so it is never in use
// twice) and hands anything the thunk does not answer to the regular function, with a tail
// call, so errors and their positions are the regular ones.
const char* const kFastFactory = R"lua(
local ffi, raise = ...
local cast = ffi.cast
local buf = ffi.new("double[4]")
local status = ffi.new("int[1]")
local type, setmetatable, select, loadstring = type, setmetatable, select, loadstring
local NUMBER, BOOLEAN, VEC2, VEC3, COLOR = 1, 2, 3, 4, 5

local function scalar(kind)
  return kind == NUMBER or kind == BOOLEAN
end

-- The thunk signatures (see FastPath.h): what they return, what comes between the
-- operation and the numbers going in, and how many numbers go in.
local types = {}
local function thunkType(ret, lead, n)
  local key = ret .. lead .. n
  if types[key] == nil then
    types[key] = ffi.typeof(ret .. " (*)(const void*" .. lead .. string.rep(", double", n) .. ")")
  end
  return types[key]
end

local function getterType(kind)
  if scalar(kind) then
    return thunkType("double", ", void*, int*", 0)
  end
  return thunkType("int", ", void*, double*", 0)
end

-- A value a Thunk left in the buffer.
local result = {
  [NUMBER] = "buf[0]",
  [BOOLEAN] = "buf[0] ~= 0",
  [VEC2] = "setmetatable({ x = buf[0], y = buf[1] }, vmt)",
  [VEC3] = "setmetatable({ x = buf[0], y = buf[1], z = buf[2] }, vmt)",
  [COLOR] = "setmetatable({ r = buf[0], g = buf[1], b = buf[2], a = buf[3] }, vmt)",
}

-- A value v a number thunk returned, not NaN.
local returned = {
  [NUMBER] = "v",
  [BOOLEAN] = "v ~= 0",
}

-- What follows a number thunk's call: v is its answer; NaN is an answer only when the
-- status says so.
local function answer(kind, fallback)
  return [[
  if v == v then return ]] .. returned[kind] .. [[ end
  local st = status[0]
  if st == 1 then return v end
  if st == 2 then return raise() end
  return ]] .. fallback .. "\n"
end

-- What follows a Thunk's call: st is its status, the value is in the buffer.
local function fromBuffer(kind, fallback)
  return [[
  if st == 1 then return ]] .. result[kind] .. [[ end
  if st == 2 then return raise() end
  return ]] .. fallback .. "\n"
end

-- The call of the getter thunk named `f` on the object o, and what follows it.
local function getterCall(f, kind)
  if scalar(kind) then
    return "  local v = " .. f .. "(op, o, status)\n" .. answer(kind, "regular(o)")
  end
  return "  local st = " .. f .. "(op, o, buf)\n" .. fromBuffer(kind, "regular(o)")
end

-- The checks of a setter's value v, the numbers it goes to its thunk as, and how many.
local pass = {
  [NUMBER] = {[[if type(v) == "number" then]], "v", 1},
  [BOOLEAN] = {[[if type(v) == "boolean" then]], "v and 1 or 0", 1},
  [VEC2] = {[[local x, y
    if type(v) == "table" then x, y = v.x, v.y end
    if type(x) == "number" and type(y) == "number" then]], "x, y", 2},
  [VEC3] = {[[local x, y, z
    if type(v) == "table" then x, y, z = v.x, v.y, v.z end
    if type(x) == "number" and type(y) == "number" and (z == nil or type(z) == "number") then]],
    "x, y, z or 0", 3},
  [COLOR] = {[[local r, g, b, a
    if type(v) == "table" then r, g, b, a = v.r, v.g, v.b, v.a end
    if type(r) == "number" and type(g) == "number" and type(b) == "number" and
       (a == nil or type(a) == "number") then]], "r, g, b, a or 1", 4},
}

-- The argument checks and stores of a setter's value v into a data member f.
local store = {
  [NUMBER] = [[if type(v) == "number" then buf[0] = v]],
  [BOOLEAN] = [[if type(v) == "boolean" then buf[0] = v and 1 or 0]],
  [VEC2] = [[local x, y
    if type(v) == "table" then x, y = v.x, v.y end
    if type(x) == "number" and type(y) == "number" then buf[0] = x buf[1] = y]],
  [VEC3] = [[local x, y, z
    if type(v) == "table" then x, y, z = v.x, v.y, v.z end
    if type(x) == "number" and type(y) == "number" and (z == nil or type(z) == "number") then
      buf[0] = x buf[1] = y buf[2] = z or 0]],
  [COLOR] = [[local r, g, b, a
    if type(v) == "table" then r, g, b, a = v.r, v.g, v.b, v.a end
    if type(r) == "number" and type(g) == "number" and type(b) == "number" and
       (a == nil or type(a) == "number") then
      buf[0] = r buf[1] = g buf[2] = b buf[3] = a or 1]],
}

-- `ctype` is the thunk's signature; as cdata, since the compiler takes no light
-- userdata as pointers.
local function build(source, thunk, ctype, op, regular, vmt)
  local make = assert(loadstring(source, "=binding"))
  return make(cast(ctype, thunk), cast("const void*", op), regular, vmt, buf, status, raise, type,
              setmetatable, select)
end

local header =
  "local f, op, regular, vmt, buf, status, raise, type, setmetatable, select = ...\n"

local function getter(kind, thunk, op, regular, vmt)
  return build(header .. "return function(o)\n" .. getterCall("f", kind) .. "end", thunk,
               getterType(kind), op, regular, vmt)
end

local function setter(kind, thunk, op, regular)
  return build(header .. [[
return function(o, v)
  ]] .. pass[kind][1] .. [[

    local st = f(op, o, ]] .. pass[kind][2] .. [[)
    if st == 1 then return end
    if st == 2 then return raise() end
  end
  return regular(o, v)
end]], thunk, thunkType("int", ", void*", pass[kind][3]), op, regular)
end

local function static(kind, args, thunk, op, regular, vmt)
  local names, checks = {}, {}
  for i = 1, args do
    names[i] = "a" .. i
    checks[i] = "type(a" .. i .. ") == \"number\""
  end
  local check = args > 0 and table.concat(checks, " and ") or "true"
  local take = args > 0 and ("local " .. table.concat(names, ", ") .. " = ...") or ""
  local list = args > 0 and (", " .. table.concat(names, ", ")) or ""
  local call, ctype
  if scalar(kind) then
    call = "local v = f(op, status" .. list .. ")\n" .. answer(kind, "regular(...)")
    ctype = thunkType("double", ", int*", args)
  else
    call = "local st = f(op, buf" .. list .. ")\n" .. fromBuffer(kind, "regular(...)")
    ctype = thunkType("int", ", double*", args)
  end
  return build(header .. [[
return function(...)
  if select("#", ...) == ]] .. args .. [[ then
    ]] .. take .. [[

    if ]] .. check .. [[ then
      ]] .. call .. [[
    end
  end
  return regular(...)
end]], thunk, ctype, op, regular, vmt)
end

-- Data members, read and written in place. `layout` holds the offsets of a box's class,
-- object and watch (and whether the class is an engine object, whose watch must still
-- see it alive); anything else (another class, a destroyed object, a value of another
-- type) goes to the regular function.
local fieldType = { [1] = "double*", [2] = "float*", [3] = "uint8_t*" }

local function place(layout, field, offset, engineObject)
  local alive = "true"
  if engineObject then
    alive = "cast(cpp, p + " .. layout.watch .. ")[0] ~= nil and " ..
            "cast(vpp, cast(cpp, p + " .. layout.watch .. ")[0])[0] ~= nil"
  end
  return [[
  local p = cast(cp, o)
  if cast(u64p, p)[0] == ]] .. layout.magic .. [[ and cast(vpp, p + ]] .. layout.cls .. [[)[0] == cls then
    if ]] .. alive .. [[ then
      local f = cast(ft, cast(cpp, p + ]] .. layout.ptr .. [[)[0] + ]] .. offset .. [[)
]]
end

local fieldHeader = [[
local cast, cls, regular, vmt, setmetatable, type, ft = ...
local cp, cpp, vpp, u64p = "char*", "char**", "const void**", "uint64_t*"
]]

local function field(setter, kind, ftype, offset, cls, engineObject, layout, regular, vmt)
  local value = result[kind]:gsub("buf", "f")
  local source
  if setter then
    source = fieldHeader .. "return function(o, v)\n" .. place(layout, ftype, offset, engineObject) ..
      store[kind]:gsub("buf", "f") .. [[

          return
        end
      end
    end
    return regular(o, v)
  end]]
  else
    source = fieldHeader .. "return function(o)\n" .. place(layout, ftype, offset, engineObject) ..
      "      return " .. value .. [[

      end
    end
    return regular(o)
  end]]
  end
  local make = assert(loadstring(source, "=binding"))
  return make(cast, cast("const void*", cls), regular, vmt, setmetatable, type,
              ffi.typeof(fieldType[ftype]))
end

-- A getter whose value the object also keeps in place: read there while it is current
-- (the byte at `stale` is 0, when there is one), otherwise through the thunk.
local function cached(kind, ftype, offset, stale, cls, engineObject, layout, thunk, op, regular,
                      vmt)
  local alive = "true"
  if engineObject then
    alive = "cast(cpp, p + " .. layout.watch .. ")[0] ~= nil and " ..
            "cast(vpp, cast(cpp, p + " .. layout.watch .. ")[0])[0] ~= nil"
  end
  local current = stale >= 0 and ("cast(u8p, q + " .. stale .. ")[0] == 0") or "true"
  local source = [[
local cast, cls, regular, vmt, setmetatable, type, ft, f0, op, buf, status, raise = ...
local cp, cpp, vpp, u64p, u8p = "char*", "char**", "const void**", "uint64_t*", "uint8_t*"
return function(o)
  local p = cast(cp, o)
  if cast(u64p, p)[0] == ]] .. layout.magic .. [[ and cast(vpp, p + ]] .. layout.cls .. [[)[0] == cls then
    if ]] .. alive .. [[ then
      local q = cast(cpp, p + ]] .. layout.ptr .. [[)[0]
      if ]] .. current .. [[ then
        local f = cast(ft, q + ]] .. offset .. [[)
        return ]] .. result[kind]:gsub("buf", "f") .. [[

      end
    end
  end
  ]] .. getterCall("f0", kind) .. "end"
  local make = assert(loadstring(source, "=binding"))
  return make(cast, cast("const void*", cls), regular, vmt, setmetatable, type,
              ffi.typeof(fieldType[ftype]), cast(getterType(kind), thunk), cast("const void*", op),
              buf, status, raise)
end

return { getter = getter, setter = setter, static = static, field = field, cached = cached }
)lua";

// Given to the factory as `raise`. Generated functions call it when a thunk reports status 2, so
// the error a thunk stored surfaces as a Lua error instead of falling through to the regular
// function, which would run the operation again.
int RaiseStored(lua_State* L) {
    RaiseHostError(L);
}

// The state's fast-function factory on the stack; false (nothing pushed) when the state
// has no FFI to reach (its libraries are not open).
bool PushFactory(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kFastKey);
    if (lua_istable(L, -1)) {
        return true;
    }
    // Drops the nil left by the missed lookup, so that the failure returns below leave the stack
    // as it was.
    lua_pop(L, 1);
    // The FFI as `require "ffi"` finds it: loaded already, or preloaded by the libraries.
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "ffi");
    // A module not yet required is missing from `loaded`, so its loader is fetched from `preload`.
    // From here to the replace below, the stack is package, loaded, then the candidate for ffi.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, -2, "preload");
        lua_getfield(L, -1, "ffi");
        lua_remove(L, -2);
        if (!lua_isfunction(L, -1)) {
            // Package, loaded and the non-function value all go, keeping the promise that nothing
            // is pushed on false.
            lua_pop(L, 3);
            return false;
        }
        // The loader gets the module name as its argument, as `require` would pass it.
        lua_pushliteral(L, "ffi");
        lua_call(L, 1, 1);
        // Recording the module in `loaded` makes a later `require "ffi"` return this same table
        // rather than run the loader a second time. The copy is needed because setting the field
        // pops one.
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "ffi");
    }
    lua_replace(L, -3);  // ffi, loaded
    lua_pop(L, 1);
    // Loading only compiles the text. On failure the message sits on top of the stack in place of
    // the chunk, and it leaves here as a C++ exception, which passes through PushFastEntry to its
    // caller.
    if (luaL_loadbuffer(L, kFastFactory, std::strlen(kFastFactory), "=binding") != 0) {
        throw std::runtime_error(lua_tostring(L, -1));
    }
    // The chunk has to lie below its arguments. With ffi moved above it and RaiseStored pushed
    // last, the order matches `local ffi, raise = ...` at the top of the Lua text.
    lua_insert(L, -2);
    lua_pushcfunction(L, RaiseStored);
    lua_call(L, 2, 1);
    // Storing the table pops it, so a copy stays behind for the caller, just as on the cached
    // path.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kFastKey);
    return true;
}

// Registry key of the metatable that a result of this kind receives, or null for kinds returned as
// plain Lua values. Callers push nil for null, so the builder's `vmt` argument keeps its position.
const char* ValueTypeOf(fast::Kind kind) {
    switch (kind) {
        case fast::Kind::Vec2:
            return "corvane.value.Vector2";
        case fast::Kind::Vec3:
            return "corvane.value.Vector3";
        case fast::Kind::Color:
            return "corvane.value.Color";
        default:
            return nullptr;
    }
}

// Where a box keeps its class, object and watch, as the compiled accessors of data
// members read them; `ok` is false if the watch's pointer is not where it is looked for.
struct BoxLayout {
    // Byte offsets from the start of the userdata, where the generated code also expects the
    // 64-bit magic. They are spliced into the Lua source as numbers, so a box must not change its
    // layout once accessors exist.
    std::ptrdiff_t cls = 0, ptr = 0, watch = 0;
    bool ok = false;
};

// Measures the offsets on a real BoxStorage by subtracting addresses. The layout is the same for
// every state, so one function-local static serves them all.
const BoxLayout& Layout() {
    static const BoxLayout layout = [] {
        BoxLayout l;
        BoxStorage s;
        const char* base = reinterpret_cast<const char*>(&s);
        l.cls = reinterpret_cast<const char*>(&s.box.cls) - base;
        l.ptr = reinterpret_cast<const char*>(&s.box.ptr) - base;
        l.watch = reinterpret_cast<const char*>(&s.box.watch) - base;
        // A watch leads with the control block it points at (read as ObjectControl*,
        // whose first member is the target).
        static_assert(offsetof(engine::detail::ObjectControl, target) == 0);
        // The generated code takes the first word of the shared_ptr as the pointer to the control
        // block, which the C++ standard does not promise. The probe copies that word out and
        // compares it with get(); if they differ, PushFastEntry uses the thunk builders instead of
        // in-place access.
        std::shared_ptr<void> probe = std::make_shared<engine::detail::ObjectControl>();
        void* first = nullptr;
        std::memcpy(&first, &probe, sizeof first);
        l.ok = first == probe.get();
        return l;
    }();
    return layout;
}

// The thunk travels as an untyped address. The builder casts it to a signature derived from the
// kind and argument count, so those fields of the FastPath must describe the thunk exactly, or the
// call would pass the wrong arguments.
void PushThunk(lua_State* L, const FastPath& path) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(path.thunk));
}

// Pushes the in-place accessor of a data member, or the getter of a value kept in place
// (the factory is on the stack).
void PushField(lua_State* L, MethodEntry* entry, const FastPath& path) {
    const BoxLayout& layout = Layout();
    const bool cached = path.inPlaceOnlyForReading;
    lua_getfield(L, -1, cached ? "cached" : "field");
    // Removes the factory table from under the builder, so that the final call leaves a single
    // value.
    lua_remove(L, -2);
    // `cached` builds nothing but getters and takes no setter flag; `field` builds either form and
    // needs it as its first argument.
    if (!cached) {
        lua_pushboolean(L, entry->kind == EntryKind::Setter);
    }
    // The enum values index tables in the Lua text: the kind must match NUMBER to COLOR, 1 to 5,
    // and the field type must match `fieldType`, 1 to 3.
    lua_pushinteger(L, static_cast<lua_Integer>(path.kind));
    lua_pushinteger(L, static_cast<lua_Integer>(path.field));
    // Counted from the object, not from the box. With offset 16, a float field and a Vec3 kind,
    // the accessor reads f[0], f[1] and f[2] at bytes 16, 20 and 24, so the components must be
    // adjacent.
    lua_pushinteger(L, static_cast<lua_Integer>(path.offset));
    if (cached) {
        // Offset of a byte in the object that is 0 while the kept value is current. A negative
        // offset leaves the test out, and the value is then read in place without it.
        lua_pushinteger(L, static_cast<lua_Integer>(path.stale));
    }
    // Compared by address with the class stored in the box, so a box of a derived class does not
    // match and takes the slower route.
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(path.cls));
    // Engine objects can be destroyed while a box still refers to them, so this flag adds a check
    // that the watch's target is not null before the object's memory is touched.
    lua_pushboolean(L, path.cls->asEngineObject != nullptr);
    lua_createtable(L, 0, 4);
    char magic[32];
    // Passed as source text because a Lua number is a double and cannot hold every 64-bit value.
    // The ULL suffix makes LuaJIT read it as an unsigned 64-bit constant: 171 would become
    // 0xABULL.
    std::snprintf(magic, sizeof magic, "0x%llXULL", static_cast<unsigned long long>(kBoxMagic));
    lua_pushstring(L, magic);
    lua_setfield(L, -2, "magic");
    for (auto [name, value] :
         {std::pair{"cls", layout.cls}, {"ptr", layout.ptr}, {"watch", layout.watch}}) {
        lua_pushinteger(L, static_cast<lua_Integer>(value));
        lua_setfield(L, -2, name);
    }
    // A cached getter still needs its thunk, for when the kept value is stale or the box fails a
    // check; only after the thunk declines does it reach the regular function.
    if (cached) {
        PushThunk(L, path);
        lua_pushlightuserdata(L, &entry->overloads.front());
    }
    PushEntry(L, entry);
    const char* type = ValueTypeOf(path.kind);
    if (type != nullptr) {
        // The metatable is looked up now and captured by the accessor. The value types must
        // therefore be registered first, since a missing one gives nil and the results would be
        // tables without a metatable.
        lua_getfield(L, LUA_REGISTRYINDEX, type);
    } else {
        lua_pushnil(L);
    }
    // The counts follow the builders' parameter lists: `cached` takes stale, thunk and op but no
    // setter flag, which makes 9 - 1 + 3 = 11.
    lua_call(L, cached ? 11 : 9, 1);
}

}  // namespace

// Pushes the fast function and returns true, or pushes nothing and returns false. The function
// keeps addresses of the entry's overload and of its class, so the entry must outlive it and its
// overload list must not be reallocated afterwards.
bool PushFastEntry(lua_State* L, MethodEntry* entry) {
    // Generated code checks arguments for one signature and does no overload selection, so an
    // overloaded entry gets no fast function.
    if (entry->overloads.size() != 1) {
        return false;
    }
    const FastPath& path = entry->overloads.front().fast;
    // The thunk is tested first because PushFactory leaves the table on the stack when it
    // succeeds; in the other order, an entry without a thunk would return false with that table
    // still there.
    if (path.thunk == nullptr || !PushFactory(L)) {
        return false;
    }
    if (path.field != fast::Field::None && Layout().ok) {
        PushField(L, entry, path);
        return true;
    }
    const char* builder = entry->kind == EntryKind::Getter   ? "getter"
                          : entry->kind == EntryKind::Setter ? "setter"
                                                             : "static";
    lua_getfield(L, -1, builder);
    lua_remove(L, -2);
    lua_pushinteger(L, static_cast<lua_Integer>(path.kind));
    int n = 1;
    // Only static functions have a variable number of arguments. With 2, the generated code
    // requires select("#", ...) == 2 and both values to be numbers, and any other call goes to the
    // regular function.
    if (entry->kind == EntryKind::Static) {
        lua_pushinteger(L, path.args);
        ++n;
    }
    PushThunk(L, path);
    // The overload's address is the `op` handed back to the thunk as its first argument on every
    // call.
    lua_pushlightuserdata(L, &entry->overloads.front());
    PushEntry(L, entry);
    n += 3;
    // A setter returns no value, so its builder has no `vmt` parameter. The totals are 5 arguments
    // for a getter, 4 for a setter and 6 for a static function.
    if (entry->kind != EntryKind::Setter) {
        const char* type = ValueTypeOf(path.kind);
        if (type != nullptr) {
            lua_getfield(L, LUA_REGISTRYINDEX, type);
        } else {
            lua_pushnil(L);
        }
        ++n;
    }
    lua_call(L, n, 1);
    return true;
}

}  // namespace binding
