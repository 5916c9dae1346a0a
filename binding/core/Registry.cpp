/*
 * Builds the Lua tables and metatables through which scripts reach host classes, and routes each
 * script call to a fitting overload. Registration runs in order: choose a module, begin a class,
 * add its members, and after the last class call Finish once. Members go into per-class tables
 * held by registry references, and always into the class begun most recently. Finish copies
 * inherited members down and wraps the tables in lookup closures. The entries themselves belong to
 * the state's data, since the pushed closures point at them.
 */
#include "binding/core/Registry.h"

#include <unordered_map>

namespace binding {

namespace {

// Tries the overloads in registration order and returns the result count of the first that does
// not answer kNoMatch. The entry arrives as a light userdata in upvalue 1, put there by PushEntry.
int Dispatch(lua_State* L) {
    const auto* e = static_cast<const MethodEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    for (const Overload& o : e->overloads) {
        // The argument count is a cheap filter before the type checks. An instance method with two
        // parameters, the last one optional, has maxArgs 3 and minArgs 2 (the object counts), so
        // calls with 2 or 3 arguments go on.
        if (n < o.minArgs || n > o.maxArgs) {
            continue;
        }
        const int pushed = o.call(L, o);
        if (pushed == kNoMatch) {
            continue;
        }
#ifndef NDEBUG
        // Generated wrappers leave the arguments and push exactly their results.
        if (!o.raw && lua_gettop(L) != n + pushed) {
            return luaL_error(L, "stack imbalance in %s", e->fullName.c_str());
        }
#endif
        return pushed;
    }
    RaiseNoOverload(L, e);
}

}  // namespace

// Chooses the message by the kind of entry once nothing has matched. A nil or dead object is
// reported as indexing nil, which points the script author at the object instead of at the
// arguments.
void RaiseNoOverload(lua_State* L, const MethodEntry* e) {
    const int n = lua_gettop(L);
    switch (e->kind) {
        case EntryKind::Constructor:
            RaiseError(L, "invalid arguments to ctor method: " + e->fullName);
        case EntryKind::Method:
            if (IsDeadObject(L, 1) || (n >= 1 && lua_isnil(L, 1))) {
                RaiseNilIndex(L, e->name);
            }
            RaiseError(L, "invalid arguments to method: " + e->fullName);
        case EntryKind::Getter:
        case EntryKind::Setter:
            // Static properties carry a null cls and have no object in slot 1, so the object check
            // applies to instance properties only.
            if (e->cls != nullptr && (IsDeadObject(L, 1) || ToBox(L, 1) == nullptr)) {
                RaiseNilIndex(L, e->name);
            }
            RaiseError(L, "invalid value for property: " + e->fullName);
        case EntryKind::Static:
            break;
    }
    RaiseError(L, "invalid arguments to method: " + e->fullName);
}

namespace {

// Instance and class-table lookups are small Lua functions, so the JIT compiles them
// into the calling trace: a method lookup is two table reads.
const char* const kIndexFactory = R"(
local methods, getters, setters, name, fastgetters, fastsetters, mt = ...
local error, getmetatable = error, getmetatable
local function index(o, k)
  local m = methods[k]
  if m ~= nil then return m end
  local f = fastgetters[k]
  if f ~= nil and getmetatable(o) == mt then return f(o) end
  local g = getters[k]
  if g ~= nil then return g(o) end
  return nil
end
local function newindex(o, k, v)
  local f = fastsetters[k]
  if f ~= nil and getmetatable(o) == mt then return f(o, v) end
  local s = setters[k]
  if s ~= nil then return s(o, v) end
  if getters[k] ~= nil then error("property " .. tostring(k) .. " of " .. name .. " is read-only", 2) end
  error("no writable member " .. tostring(k) .. " in " .. name, 2)
end
local function sindex(t, k)
  local g = getters[k]
  if g ~= nil then return g() end
  return nil
end
local function snewindex(t, k, v)
  local s = setters[k]
  if s ~= nil then return s(v) end
  if getters[k] ~= nil then error("property " .. tostring(k) .. " of " .. name .. " is read-only", 2) end
  error("no writable member " .. tostring(k) .. " in " .. name, 2)
end
return index, newindex, sindex, snewindex
)";

}  // namespace

// A fixed function has no upvalue leading to its entry, so the entry is found by comparing
// function pointers. The linear scan runs only when a call has already failed. If one callable was
// registered under two names, the message uses the first.
void RaiseNoOverloadFixed(lua_State* L, lua_CFunction fixed) {
    StateData* data = StateData::Of(L);
    for (const auto& e : data->methods) {
        if (!e->overloads.empty() && e->overloads.front().single == fixed) {
            RaiseNoOverload(L, e.get());
        }
    }
    RaiseError(L, "invalid arguments to method");
}

// Pushes the cheapest function that can serve the entry: the bare C function for a fixed
// operation, a direct closure for a lone overload, otherwise Dispatch. A raw function has a null
// `single`, so it goes through Dispatch even when it is alone.
void PushEntry(lua_State* L, MethodEntry* entry) {
    if (entry->overloads.size() == 1 && entry->overloads.front().fixed) {
        lua_pushcfunction(L, entry->overloads.front().single);
        return;
    }
    // The closure keeps a plain pointer and does not own the entry, so the entry must live as long
    // as scripts can call the closure.
    lua_pushlightuserdata(L, entry);
    const bool single = entry->overloads.size() == 1 && entry->overloads.front().single != nullptr;
    lua_pushcclosure(L, single ? entry->overloads.front().single : Dispatch, 1);
}

// The registry references of one class's tables while it is being registered. Finish hands the
// tables themselves to the lookup closures, so these references matter only until the Registry is
// destroyed.
struct Registry::ClassTables {
    ClassInfo* cls = nullptr;
    std::string name;
    int classTable = LUA_NOREF;   // the script-visible class table
    int methods = LUA_NOREF;      // instance: name -> function
    int getters = LUA_NOREF;      // instance: name -> getter(self)
    int setters = LUA_NOREF;      // instance: name -> setter(self, v)
    int sgetters = LUA_NOREF;     // class table: name -> getter()
    int ssetters = LUA_NOREF;     // class table: name -> setter(v)
    int fastGetters = LUA_NOREF;  // instance: name -> fast getter (hot properties)
    int fastSetters = LUA_NOREF;  // instance: name -> fast setter
};

Registry::Registry(LuaState& state) : state_(state) {}

// Gives up the references, not the tables: what the metatables or module tables still reach stays
// alive in Lua. The LuaState must outlive the Registry, because its state pointer is used here.
Registry::~Registry() {
    lua_State* L = state_.L();
    for (auto& c : classes_) {
        for (int ref : {c->classTable, c->methods, c->getters, c->setters, c->sgetters, c->ssetters,
                        c->fastGetters, c->fastSetters}) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
    }
}

void Registry::BeginModule(const std::string& name) {
    module_ = name;
}

// Fills in the ClassInfo, opens a surface record for the members to come, and creates the class's
// empty tables. The base is only stored as a pointer here and need not be registered yet.
void Registry::BeginClass(ClassInfo& cls, const std::string& name, const ClassInfo* base,
                          void* (*toBase)(void*), engine::Object* (*asEngineObject)(void*)) {
    lua_State* L = state_.L();
    cls.fullName = module_.empty() ? name : module_ + "." + name;
    cls.base = base;
    cls.toBase = toBase;
    cls.asEngineObject = asEngineObject;
    cls.registered = true;
    current_ = &cls;
    currentName_ = cls.fullName;
    state_.data().surface.push_back({cls.fullName, base, {}});

    auto t = std::make_unique<ClassTables>();
    t->cls = &cls;
    t->name = cls.fullName;
    auto newRef = [L] {
        // luaL_ref pops the new table, so each call leaves the stack as it found it.
        lua_newtable(L);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    };
    t->methods = newRef();
    t->getters = newRef();
    t->setters = newRef();
    t->sgetters = newRef();
    t->ssetters = newRef();
    t->fastGetters = newRef();
    t->fastSetters = newRef();

    // The class table in its module (or the global scope).
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // Both paths end with just the parent table on the stack, the globals or the module. A module
    // name already holding something other than a table is overwritten with a new table.
    if (!module_.empty()) {
        lua_getfield(L, -1, module_.c_str());
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, module_.c_str());
        }
        lua_remove(L, -2);
    }
    lua_newtable(L);
    // The same table is stored twice: under its name for scripts, and as a registry reference so
    // later members can be added without another lookup by name.
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, name.c_str());
    t->classTable = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    classes_.push_back(std::move(t));
}

// Takes ownership of the entry and installs its function in the table that fits its kind.
// BeginClass must have run, as the target is the last element of classes_.
void Registry::AddEntry(std::unique_ptr<MethodEntry> entry) {
    lua_State* L = state_.L();
    ClassTables& t = *classes_.back();
    MethodEntry* e = entry.get();
    // The entry moves to its lasting owner before any closure is made from it. The vector holds
    // unique_ptrs, so `e` stays valid when the vector grows.
    state_.data().methods.push_back(std::move(entry));
    int table = LUA_NOREF;
    switch (e->kind) {
        case EntryKind::Method:
            table = t.methods;
            break;
        case EntryKind::Static:
        case EntryKind::Constructor:
            table = t.classTable;
            break;
        case EntryKind::Getter:
            // A null cls marks a static property, whose getter takes no object.
            table = e->cls != nullptr ? t.getters : t.sgetters;
            break;
        case EntryKind::Setter:
            table = e->cls != nullptr ? t.setters : t.ssetters;
            break;
    }
    Describe(e);
    const bool instance =
        e->cls != nullptr && (e->kind == EntryKind::Getter || e->kind == EntryKind::Setter);
    lua_rawgeti(L, LUA_REGISTRYINDEX, table);
    // A hot static is its fast function; a hot property keeps its regular function for
    // every other caller and adds the fast one, which the member lookup prefers.
    if (instance || !PushFastEntry(L, e)) {
        PushEntry(L, e);
    }
    lua_setfield(L, -2, e->name.c_str());
    lua_pop(L, 1);
    if (instance) {
        lua_rawgeti(L, LUA_REGISTRYINDEX,
                    e->kind == EntryKind::Getter ? t.fastGetters : t.fastSetters);
        if (PushFastEntry(L, e)) {
            lua_setfield(L, -2, e->name.c_str());
        }
        lua_pop(L, 1);
    }
}

// Adds the member's offset to a property that is already registered, then pushes its fast accessor
// again so the new one replaces the one AddEntry installed. With no matching entry, nothing
// changes.
void Registry::SetField(const std::string& name, EntryKind kind, fast::Field field,
                        std::ptrdiff_t offset, const ClassInfo* cls) {
    lua_State* L = state_.L();
    auto& methods = state_.data().methods;
    // The search runs from the newest entry, since the property has normally just been added.
    // Requiring current_ keeps it from touching a property of the same name in another class.
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        MethodEntry* e = it->get();
        if (e->name != name || e->kind != kind || e->cls != current_ || e->overloads.size() != 1) {
            continue;
        }
        FastPath& path = e->overloads.front().fast;
        path.field = field;
        path.offset = offset;
        path.cls = cls;
        ClassTables& t = *classes_.back();
        lua_rawgeti(L, LUA_REGISTRYINDEX,
                    kind == EntryKind::Getter ? t.fastGetters : t.fastSetters);
        if (PushFastEntry(L, e)) {
            lua_setfield(L, -2, name.c_str());
        }
        lua_pop(L, 1);
        return;
    }
}

void Registry::SetInPlace(const std::string& name, fast::Field field, fast::InPlace where,
                          const ClassInfo* cls) {
    lua_State* L = state_.L();
    auto& methods = state_.data().methods;
    for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
        MethodEntry* e = it->get();
        // A getter without a thunk is passed over: the in-place read needs the getter to fall back
        // on when the kept value is not current.
        if (e->name != name || e->kind != EntryKind::Getter || e->cls != current_ ||
            e->overloads.size() != 1 || e->overloads.front().fast.thunk == nullptr) {
            continue;
        }
        FastPath& path = e->overloads.front().fast;
        path.field = field;
        path.offset = where.value;
        path.stale = where.stale;
        path.cls = cls;
        path.inPlaceOnlyForReading = true;
        lua_rawgeti(L, LUA_REGISTRYINDEX, classes_.back()->fastGetters);
        if (PushFastEntry(L, e)) {
            lua_setfield(L, -2, name.c_str());
        }
        lua_pop(L, 1);
        return;
    }
}

// Records a member in the surface list of the class begun last. A getter must be described before
// its setter for the two to share one record: the getter adds "speed" as not writable, then the
// setter finds that name and flips the flag. A setter alone adds a record that is writable from
// the start.
void Registry::Describe(const MethodEntry* e) {
    auto& members = state_.data().surface.back().members;
    const bool instance = e->cls != nullptr;
    const char* kind = "method";
    switch (e->kind) {
        case EntryKind::Method:
            kind = "method";
            break;
        case EntryKind::Static:
            kind = "static";
            break;
        case EntryKind::Constructor:
            kind = "constructor";
            break;
        case EntryKind::Getter:
            kind = instance ? "property" : "static property";
            break;
        case EntryKind::Setter:
            // A setter marks the property just described as writable.
            for (auto it = members.rbegin(); it != members.rend(); ++it) {
                if (it->name == e->name) {
                    it->writable = true;
                    return;
                }
            }
            kind = instance ? "property" : "static property";
            break;
    }
    members.push_back(
        {kind, e->name, e->kind == EntryKind::Setter, static_cast<int>(e->overloads.size())});
}

// Stores the value as the upvalue of a small getter in the static getter table. As no setter is
// added, a script assigning to the name gets the read-only error from the class table's
// __newindex.
void Registry::AddConstant(const std::string& name, const Value& value) {
    state_.data().surface.back().members.push_back({"constant", name, false, 1});
    // Constants read like read-only static properties.
    lua_State* L = state_.L();
    ClassTables& t = *classes_.back();
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.sgetters);
    PushValue(L, value);
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            lua_pushvalue(S, lua_upvalueindex(1));
            return 1;
        },
        1);
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
}

// Runs after the last class is registered, because inheritance needs every base's tables to be
// filled. Instance members are inherited; the class table and the static getters and setters are
// not copied to derived classes.
void Registry::Finish() {
    lua_State* L = state_.L();
    std::unordered_map<const ClassInfo*, ClassTables*> byClass;
    for (auto& c : classes_) {
        byClass[c->cls] = c.get();
    }
    // Copy the members of every registered base that the class does not define itself.
    auto inherit = [L](int into, int from) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, into);
        lua_rawgeti(L, LUA_REGISTRYINDEX, from);
        lua_pushnil(L);
        // During the loop the stack is into, from, key, value, so with a copy of the key on top,
        // -5 is `into`. Only `into` is written, which keeps the lua_next walk over `from` valid.
        while (lua_next(L, -2) != 0) {
            lua_pushvalue(L, -2);
            lua_rawget(L, -5);
            bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!present) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -5);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 2);
    };
    auto inheritFast = [L](int regular, int into, int from) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, regular);
        lua_rawgeti(L, LUA_REGISTRYINDEX, into);
        lua_rawgeti(L, LUA_REGISTRYINDEX, from);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {  // regular, into, from, key, fast accessor
            lua_pushvalue(L, -2);
            lua_rawget(L, -6);  // the class's own (or already inherited) regular accessor
            const bool own = !lua_isnil(L, -1);
            lua_pop(L, 1);
            lua_pushvalue(L, -2);
            lua_rawget(L, -5);  // a fast one it already has
            const bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            // A class that defines the property itself must not get the base's fast accessor. If
            // it overrides "x" with a plain getter, `own` is true, the base's fast "x" is skipped,
            // and lookups reach the override.
            if (!own && !present) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -5);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 3);
    };
    for (auto& c : classes_) {
        // Walks from the nearest base outward. Since existing names are never overwritten, the
        // nearest definition wins: with C deriving from B and B from A, a method in both B and A
        // reaches C from B. An unregistered base is skipped, but the walk goes on to its own base.
        for (const ClassInfo* b = c->cls->base; b != nullptr; b = b->base) {
            auto it = byClass.find(b);
            if (it == byClass.end()) {
                continue;
            }
            inherit(c->methods, it->second->methods);
            // A base's fast accessor only where the class takes the base's property.
            inheritFast(c->getters, c->fastGetters, it->second->fastGetters);
            inheritFast(c->setters, c->fastSetters, it->second->fastSetters);
            // The regular accessors are copied after the fast ones. The other way round, the
            // copied accessor would look like the class's own and inheritFast would drop every
            // fast one.
            inherit(c->getters, it->second->getters);
            inherit(c->setters, it->second->setters);
        }
    }

    // The factory chunk is compiled once and then called twice per class; each call yields fresh
    // closures bound to that class's tables.
    if (luaL_loadbuffer(L, kIndexFactory, std::strlen(kIndexFactory), "=binding") != 0) {
        throw std::runtime_error(lua_tostring(L, -1));
    }
    int factory = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto& c : classes_) {
        // Leaves index, newindex, sindex, snewindex; `mt` (a stack index, or 0) is the
        // metatable whose objects the fast accessors are for.
        auto make = [&](int getters, int setters, int mt) {
            // The push order must match the parameter list at the top of kIndexFactory: methods,
            // getters, setters, name, fast getters, fast setters, metatable.
            lua_rawgeti(L, LUA_REGISTRYINDEX, factory);
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->methods);
            lua_rawgeti(L, LUA_REGISTRYINDEX, getters);
            lua_rawgeti(L, LUA_REGISTRYINDEX, setters);
            lua_pushstring(L, c->name.c_str());
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->fastGetters);
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->fastSetters);
            if (mt != 0) {
                lua_pushvalue(L, mt);
            } else {
                lua_pushnil(L);
            }
            lua_call(L, 7, 4);
        };
        // Instance metatable.
        lua_newtable(L);
        // An absolute index, so it stays right as the stack grows. After the factory call, index
        // is at mt + 1 and newindex at mt + 2.
        const int mt = lua_gettop(L);
        make(c->getters, c->setters, mt);
        lua_pop(L, 2);  // index, newindex
        // Without properties, member lookup is a plain table read the JIT folds away.
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->getters);
        lua_pushnil(L);
        bool hasGetters = lua_next(L, -2) != 0;
        // lua_next leaves a key and a value when it finds an entry and nothing when the table is
        // empty. So three slots go if there are getters, the table included, and one if there are
        // none. Inherited getters count too, as they have already been copied.
        lua_settop(L, lua_gettop(L) - (hasGetters ? 3 : 1));
        if (hasGetters) {
            lua_pushvalue(L, mt + 1);
        } else {
            lua_rawgeti(L, LUA_REGISTRYINDEX, c->methods);
        }
        lua_setfield(L, mt, "__index");
        lua_pushvalue(L, mt + 2);
        lua_setfield(L, mt, "__newindex");
        lua_pushcfunction(L, BoxGc);
        lua_setfield(L, mt, "__gc");
        lua_pushcfunction(L, BoxEq);
        lua_setfield(L, mt, "__eq");
        lua_pushcfunction(L, BoxToString);
        lua_setfield(L, mt, "__tostring");
        lua_pushstring(L, c->name.c_str());
        lua_setfield(L, mt, "__name");
        // Drops the leftover closures so that the metatable is on top for luaL_ref below.
        lua_settop(L, mt);
        // A newly created entry is 0, which like LUA_NOREF means there is no metatable yet. If the
        // same ClassInfo was registered before, its old metatable reference is freed and replaced.
        int& slot = state_.data().metatables[c->cls];
        if (slot != 0 && slot != LUA_NOREF) {
            luaL_unref(L, LUA_REGISTRYINDEX, slot);
        }
        slot = luaL_ref(L, LUA_REGISTRYINDEX);

        // Class-table metatable: static properties.
        make(c->sgetters, c->ssetters, 0);
        lua_newtable(L);
        // Above the four closures sits the new metatable, so -2 is snewindex here, and -3 is
        // sindex for __index below. Static functions and New lie in the class table itself, so
        // these two run only for names absent from it.
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "__newindex");
        lua_pushvalue(L, -3);
        lua_setfield(L, -2, "__index");
        lua_rawgeti(L, LUA_REGISTRYINDEX, c->classTable);
        lua_insert(L, -2);
        lua_setmetatable(L, -2);
        // Removes the class table and the four closures, leaving the stack level for the next
        // class as it was.
        lua_pop(L, 5);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, factory);
}

}  // namespace binding
