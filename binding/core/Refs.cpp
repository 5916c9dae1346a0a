/*
 * Holds script values for the host and moves values between the Lua stack and host variants. A
 * reference owns one slot in the Lua registry and shares a token naming its state, so once the
 * token's state pointer is null, pushing gives nil and releasing touches no Lua. Calling a script
 * function pushes it and its arguments, runs it protected, then turns everything above the old
 * stack level into host values.
 */
#include "binding/core/Refs.h"

#include "binding/core/LuaState.h"
#include "engine/log/Log.h"

namespace binding {

LuaRef::LuaRef(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) {
        return;
    }
    token_ = StateData::Of(L)->token;
    lua_pushvalue(L, index);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Each copy takes a registry slot of its own, because every LuaRef frees its slot on release and a
// shared one would be freed twice.
LuaRef::LuaRef(const LuaRef& other) : token_(other.token_) {
    if (other.IsValid()) {
        lua_State* L = token_->L;
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref_);
        ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        token_.reset();
    }
}

LuaRef& LuaRef::operator=(const LuaRef& other) {
    if (this != &other) {
        LuaRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LuaRef::LuaRef(LuaRef&& other) noexcept : token_(std::move(other.token_)), ref_(other.ref_) {
    other.ref_ = LUA_NOREF;
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
    if (this != &other) {
        // The old slot goes back first, while token_ and ref_ still describe it.
        Release();
        token_ = std::move(other.token_);
        ref_ = other.ref_;
        other.ref_ = LUA_NOREF;
    }
    return *this;
}

LuaRef::~LuaRef() {
    Release();
}

bool LuaRef::IsValid() const {
    return token_ && token_->L != nullptr && ref_ != LUA_NOREF;
}

lua_State* LuaRef::state() const {
    return IsValid() ? token_->L : nullptr;
}

bool LuaRef::Push(lua_State* L) const {
    if (!IsValid()) {
        lua_pushnil(L);
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    return true;
}

void LuaRef::Release() {
    if (IsValid()) {
        luaL_unref(token_->L, LUA_REGISTRYINDEX, ref_);
    }
    ref_ = LUA_NOREF;
    token_.reset();
}

Value ToValue(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return std::monostate{};
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) != 0;
        case LUA_TNUMBER:
            return lua_tonumber(L, index);
        // Only real strings reach this call, so no number is converted in place on the stack; the
        // explicit length keeps embedded zero bytes.
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, index, &len);
            return std::string(s, len);
        }
        default:
            return LuaRef(L, index);
    }
}

std::vector<Value> ValuesFrom(lua_State* L, int first) {
    std::vector<Value> values;
    for (int i = first; i <= lua_gettop(L); ++i) {
        values.push_back(ToValue(L, i));
    }
    return values;
}

void PushValue(lua_State* L, const Value& value) {
    // The cases follow the order of alternatives in Value, so reordering that variant means
    // renumbering them. Each case pushes exactly one slot.
    switch (value.index()) {
        case 0:
            lua_pushnil(L);
            break;
        case 1:
            lua_pushboolean(L, std::get<bool>(value) ? 1 : 0);
            break;
        case 2:
            lua_pushnumber(L, std::get<double>(value));
            break;
        case 3: {
            const std::string& s = std::get<std::string>(value);
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        default:
            std::get<LuaRef>(value).Push(L);
            break;
    }
}

std::vector<Value> LuaFunction::Invoke(lua_State* L, int nargs) {
    // The level beneath the function. With 5 slots in use and nargs 2, base is 2: the function
    // sits at 3, its arguments at 4 and 5, and results start at 3.
    int base = lua_gettop(L) - nargs - 1;
    LuaState::ProtectedCall(L, nargs, LUA_MULTRET);
    std::vector<Value> results = ValuesFrom(L, base + 1);
    lua_settop(L, base);
    return results;
}

std::vector<Value> LuaFunction::CallValues(const std::vector<Value>& args) const {
    lua_State* L = state();
    if (L == nullptr) {
        engine::log::Warning("script function called after its Lua state was disposed");
        return {};
    }
    Push(L);
    for (const Value& v : args) {
        PushValue(L, v);
    }
    return Invoke(L, static_cast<int>(args.size()));
}

}  // namespace binding
