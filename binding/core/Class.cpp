/*
 * Carries host objects and byte arrays into Lua as full userdata and turns them back into C++
 * pointers. Each payload starts with a magic number that is checked, together with the userdata's
 * size where a stack slot is at hand, before the contents are used. PushObject reuses a box from
 * the state's cache or makes a new one; ToObject and ObjectOfPayload go the other way, refusing
 * destroyed engine objects before casting along the ClassInfo chain. Host errors take two steps on
 * one thread: StoreHostError keeps the text, then RaiseHostError throws it into Lua.
 */
#include "binding/core/Class.h"

#include <mutex>
#include <new>
#include <typeindex>
#include <unordered_map>

#include "binding/core/Registry.h"
#include "binding/core/Stack.h"

namespace binding {
namespace {

constexpr std::uint64_t kBytesMagic = 0xC0A7A0E5B7E5A77Aull;

struct BytesStorage {
    std::uint64_t magic = kBytesMagic;
    Bytes bytes;
};

const char* const kBytesMeta = "corvane.bytes";

// Guards ClassTable, which FindClass and RememberClass may reach from different threads.
std::mutex g_classMutex;
std::unordered_map<std::type_index, const ClassInfo*>& ClassTable() {
    static std::unordered_map<std::type_index, const ClassInfo*> table;
    return table;
}

// Lua frees the userdata's memory but runs no C++ destructor, so the vector made by placement new
// in PushBytes has to be destroyed here.
int BytesGc(lua_State* L) {
    auto* s = static_cast<BytesStorage*>(lua_touserdata(L, 1));
    if (s != nullptr && s->magic == kBytesMagic) {
        s->magic = 0;
        s->~BytesStorage();
    }
    return 0;
}

int BytesLen(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(ToByteArray(L, 1)->size()));
    return 1;
}

int BytesAsString(lua_State* L) {
    const Bytes* b = ToByteArray(L, 1);
    if (b == nullptr) {
        return luaL_error(L, "AsString expects a byte array");
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data()), b->size());
    return 1;
}

// Indices are zero-based, unlike Lua tables: with 4 bytes, 0 to 3 are valid and 4 raises an error,
// as does a fraction such as 2.5. Unknown names read as nil.
int BytesIndex(lua_State* L) {
    const Bytes* b = ToByteArray(L, 1);
    if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, 2);
        if (n >= 0 && n < static_cast<lua_Number>(b->size()) && n == static_cast<lua_Integer>(n)) {
            lua_pushinteger(L, (*b)[static_cast<size_t>(n)]);
            return 1;
        }
        return luaL_error(L, "byte index %f out of range (length %d)", n,
                          static_cast<int>(b->size()));
    }
    size_t len = 0;
    const char* key = lua_tolstring(L, 2, &len);
    if (key != nullptr && std::string_view(key, len) == "Length") {
        lua_pushinteger(L, static_cast<lua_Integer>(b->size()));
        return 1;
    }
    if (key != nullptr && std::string_view(key, len) == "AsString") {
        lua_pushcfunction(L, BytesAsString);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int BytesNewIndex(lua_State* L) {
    auto* s = static_cast<BytesStorage*>(lua_touserdata(L, 1));
    lua_Number n = luaL_checknumber(L, 2);
    lua_Number v = luaL_checknumber(L, 3);
    // Negating the range test also refuses NaN, for which both comparisons are false. Writing at
    // the length is an error too; the array does not grow.
    if (!(n >= 0 && n < static_cast<lua_Number>(s->bytes.size()))) {
        return luaL_error(L, "byte index %f out of range (length %d)", n,
                          static_cast<int>(s->bytes.size()));
    }
    s->bytes[static_cast<size_t>(n)] = WrapToInteger<std::uint8_t>(v);
    return 0;
}

int BytesToString(lua_State* L) {
    lua_pushfstring(L, "byte[%d]", static_cast<int>(ToByteArray(L, 1)->size()));
    return 1;
}

// Holds the message between StoreHostError and RaiseHostError, so that no local string is alive in
// the frame lua_error jumps out of.
thread_local std::string t_hostError;

}  // namespace

// Compares before converting, then lets each class adjust the pointer to its direct base, since a
// base may lie at another address. For C deriving from B deriving from A, a cast to A applies C's
// toBase, then B's. An unrelated or more derived target runs off the chain and gives nullptr.
void* ClassInfo::CastTo(void* ptr, const ClassInfo* target) const {
    const ClassInfo* c = this;
    while (c != nullptr) {
        if (c == target) {
            return ptr;
        }
        if (c->toBase == nullptr) {
            return nullptr;
        }
        ptr = c->toBase(ptr);
        c = c->base;
    }
    return nullptr;
}

// There is no stack slot to measure here, so the payload must be non-null and at least as large as
// a BoxStorage.
void* ObjectOfPayload(void* payload, const ClassInfo* cls) {
    auto* s = static_cast<BoxStorage*>(payload);
    if (s->magic != kBoxMagic || s->box.cls == nullptr) {
        return nullptr;
    }
    const Box& b = s->box;
    // This has to come before the cast, which would otherwise hand a destroyed object's pointer to
    // toBase.
    if (b.cls->asEngineObject != nullptr && !IsWatchedAlive(b.watch)) {
        return nullptr;
    }
    return b.cls == cls ? b.ptr : b.cls->CastTo(b.ptr, cls);
}

const ClassInfo* FindClass(const std::type_info& type) {
    std::lock_guard lock(g_classMutex);
    auto it = ClassTable().find(std::type_index(type));
    return it == ClassTable().end() ? nullptr : it->second;
}

void RememberClass(const std::type_info& type, const ClassInfo* cls) {
    std::lock_guard lock(g_classMutex);
    // Registering a type again replaces its entry. The table stores just the pointer, so the
    // ClassInfo must outlive it.
    ClassTable()[std::type_index(type)] = cls;
}

Box* ToBox(lua_State* L, int index) {
    // Only userdata give a pointer; a light one has length 0, so the size check also
    // tells full userdata of our layout apart before the magic is read.
    auto* s = static_cast<BoxStorage*>(lua_touserdata(L, index));
    if (s == nullptr || lua_objlen(L, index) != sizeof(BoxStorage)) {
        return nullptr;
    }
    return s->magic == kBoxMagic ? &s->box : nullptr;
}

// False also for values that are no host object, so it does not prove that the value is usable.
bool IsDeadObject(lua_State* L, int index) {
    Box* b = ToBox(L, index);
    return b != nullptr && b->cls != nullptr && b->cls->asEngineObject != nullptr &&
           !IsWatchedAlive(b->watch);
}

void* ToObject(lua_State* L, int index, const ClassInfo* cls) {
    Box* b = ToBox(L, index);
    if (b == nullptr || b->cls == nullptr) {
        return nullptr;
    }
    if (b->cls->asEngineObject != nullptr && !IsWatchedAlive(b->watch)) {
        return nullptr;
    }
    if (b->cls == cls) {
        return b->ptr;
    }
    return b->cls->CastTo(b->ptr, cls);
}

void PushObject(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<void> keep,
                engine::Object* engineObject) {
    StateData* data = StateData::Of(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, data->objectCacheRef);
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    if (Box* b = ToBox(L, -1)) {
        // An address alone does not identify an object: it may be reused after a destruction, or
        // shared by an object and its first base. A cached box therefore counts only if its class
        // matches and its engine object is alive.
        bool alive = b->cls == cls && (cls->asEngineObject == nullptr || IsWatchedAlive(b->watch));
        if (alive) {
            // An object first pushed without an owner gains one here; an existing owner is kept.
            if (!b->keep && keep) {
                b->keep = std::move(keep);
            }
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);

    void* mem = lua_newuserdata(L, sizeof(BoxStorage));
    auto* s = new (mem) BoxStorage();
    s->box.cls = cls;
    s->box.ptr = ptr;
    s->box.keep = std::move(keep);
    // For an engine class without an engineObject the watch stays empty, and the box reads as
    // destroyed.
    if (engineObject != nullptr) {
        s->box.watch = WatchEngineObject(engineObject);
    }
    ++data->objectCount;

    // The class's metatable, or its nearest registered base's.
    const ClassInfo* c = cls;
    // Only the metatable comes from the base. The box keeps its own class, so casts still start
    // from there.
    while (c != nullptr && data->metatables.find(c) == data->metatables.end()) {
        c = c->base;
    }
    if (c != nullptr) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, data->metatables[c]);
    } else {
        luaL_newmetatable(L, "corvane.object");
        lua_pushcfunction(L, BoxGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, BoxToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);

    // The stack holds the cache table and the new userdata; with key and value pushed, the table
    // is at -4. Storing replaces any stale entry for this address, and the final remove leaves the
    // userdata alone on top.
    lua_pushlightuserdata(L, ptr);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

bool (*ToAwaitable(lua_State* L, int index, void** object))(void*) {
    Box* b = ToBox(L, index);
    if (b == nullptr || b->cls == nullptr) {
        return nullptr;
    }
    // The nearest class with a completion test wins, and the object is cast to that class because
    // its test expects that pointer.
    for (const ClassInfo* c = b->cls; c != nullptr; c = c->base) {
        if (c->isDone != nullptr) {
            *object = b->cls->CastTo(b->ptr, c);
            return *object != nullptr ? c->isDone : nullptr;
        }
    }
    return nullptr;
}

void PushBytes(lua_State* L, const std::uint8_t* data, size_t size) {
    void* mem = lua_newuserdata(L, sizeof(BytesStorage));
    auto* s = new (mem) BytesStorage();
    s->bytes.assign(data, data + size);
    // True just the first time in a Lua state; later calls push the existing metatable, so either
    // way it is on top for lua_setmetatable.
    if (luaL_newmetatable(L, kBytesMeta)) {
        lua_pushcfunction(L, BytesGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, BytesLen);
        lua_setfield(L, -2, "__len");
        lua_pushcfunction(L, BytesIndex);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, BytesNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, BytesToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);
}

const Bytes* ToByteArray(lua_State* L, int i) {
    // The size is checked first because a smaller userdata might not even hold a magic number to
    // read.
    if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) != sizeof(BytesStorage)) {
        return nullptr;
    }
    auto* s = static_cast<BytesStorage*>(lua_touserdata(L, i));
    return s->magic == kBytesMagic ? &s->bytes : nullptr;
}

void RaiseError(lua_State* L, const std::string& message) {
    lua_pushlstring(L, message.data(), message.size());
    lua_error(L);
    __builtin_unreachable();
}

void StoreHostError(const char* what) {
    t_hostError = what != nullptr ? what : "host error";
}

void RaiseHostError(lua_State* L) {
    luaL_where(L, 1);
    lua_pushlstring(L, t_hostError.data(), t_hostError.size());
    lua_concat(L, 2);
    // The text has been copied into Lua by now, so it can be cleared before the jump.
    t_hostError.clear();
    lua_error(L);
    __builtin_unreachable();
}

void RaiseNilIndex(lua_State* L, const std::string& name) {
    lua_pushfstring(L, "attempt to index %s on a nil value", name.c_str());
    lua_error(L);
    __builtin_unreachable();
}

// Destroying the box drops its share in `keep`, which deletes the object if this was the last
// owner. The count balances the increment in PushObject.
int BoxGc(lua_State* L) {
    auto* s = static_cast<BoxStorage*>(lua_touserdata(L, 1));
    if (s != nullptr && s->magic == kBoxMagic) {
        s->magic = 0;
        s->~BoxStorage();
        if (StateData* data = StateData::Of(L)) {
            --data->objectCount;
        }
    }
    return 0;
}

// Compares addresses, not classes, so two boxes of different classes on one address are equal; a
// value that is no box equals nothing.
int BoxEq(lua_State* L) {
    Box* a = ToBox(L, 1);
    Box* b = ToBox(L, 2);
    lua_pushboolean(L, a != nullptr && b != nullptr && a->ptr == b->ptr);
    return 1;
}

int BoxToString(lua_State* L) {
    Box* b = ToBox(L, 1);
    if (b == nullptr || b->cls == nullptr) {
        lua_pushliteral(L, "(host object)");
    } else if (IsDeadObject(L, 1)) {
        lua_pushfstring(L, "%s (destroyed)", b->cls->fullName.c_str());
    } else {
        lua_pushfstring(L, "%s: %p", b->cls->fullName.c_str(), b->ptr);
    }
    return 1;
}

}  // namespace binding
