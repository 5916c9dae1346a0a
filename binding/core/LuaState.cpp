/*
 * Owns a Lua state from creation to close and runs script code in it for the host. The constructor
 * files a pointer to the bookkeeping in the registry, along with the traceback handler and the
 * object cache. DoString, DoFile and CallGlobal go through ProtectedCall, which turns a Lua error
 * into a ScriptError, and they put the stack back to its former height. OpenLibs is a separate
 * step, needed before scripts use the standard libraries or host modules.
 */
#include "binding/core/LuaState.h"

#include <cstdlib>
#include <string_view>

#include "binding/core/Class.h"
#include "binding/core/FileLoader.h"
#include "binding/core/Registry.h"
#include "binding/core/Values.h"
#include "binding/modules/Modules.h"
#include "engine/log/Log.h"

namespace binding {
namespace {

const char* const kStateKey = "corvane.state";

// Runs as the message handler before the stack unwinds, while the failing calls can still be
// listed. An error object whose __tostring gives a string is reported by that text alone, with no
// traceback; a table without one becomes "(error object is a table value)" plus the traceback.
int Traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (msg == nullptr) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            return 1;
        }
        msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// print writes the line to standard output, arguments separated by tabs.
int Print(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        // The call consumes the function, so each argument gets a fresh copy of the one global
        // lookup; a script's replacement of tostring takes effect here.
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (s == nullptr) {
            return luaL_error(L, "'tostring' must return a string to 'print'");
        }
        if (i > 1) {
            line += '\t';
        }
        line.append(s, len);
        lua_pop(L, 1);
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
    return 0;
}

std::function<void(int)>& ExitHook() {
    static std::function<void(int)> hook;
    return hook;
}

// os.exit([code]): true or nothing is 0, false is 1, a number is itself. Output is
// flushed and the exit hook runs before the process ends.
int Exit(lua_State* L) {
    int code = 0;
    if (lua_isboolean(L, 1)) {
        code = lua_toboolean(L, 1) ? 0 : 1;
    } else if (!lua_isnoneornil(L, 1)) {
        code = static_cast<int>(luaL_checkinteger(L, 1));
    }
    fflush(stdout);
    if (ExitHook()) {
        ExitHook()(code);
    }
    std::exit(code);
}

}  // namespace

void LuaState::SetExitHook(std::function<void(int)> hook) {
    ExitHook() = std::move(hook);
}

StateData::StateData() = default;
StateData::~StateData() = default;

StateData* StateData::Of(lua_State* L) {
    // Coroutines share the registry with their main state, so this works from any thread of it.
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    auto* data = static_cast<StateData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return data;
}

LuaState::LuaState() : data_(std::make_unique<StateData>()) {
    L_ = luaL_newstate();
    if (L_ == nullptr) {
        throw std::runtime_error("cannot create a Lua state (out of memory)");
    }
    data_->token = std::make_shared<StateToken>();
    data_->token->L = L_;
    lua_pushlightuserdata(L_, data_.get());
    lua_setfield(L_, LUA_REGISTRYINDEX, kStateKey);

    lua_pushcfunction(L_, Traceback);
    data_->tracebackRef = luaL_ref(L_, LUA_REGISTRYINDEX);

    // Host object cache: host pointer -> box, weak values so boxes still collect.
    lua_newtable(L_);
    lua_newtable(L_);
    lua_pushliteral(L_, "v");
    lua_setfield(L_, -2, "__mode");
    lua_setmetatable(L_, -2);
    data_->objectCacheRef = luaL_ref(L_, LUA_REGISTRYINDEX);
}

LuaState::~LuaState() {
    // References handed out earlier become no-ops from here on.
    data_->token->L = nullptr;
    // Closing runs the remaining finalizers, and data_ is still alive for them because members are
    // destroyed only after this body.
    lua_close(L_);
}

void LuaState::OpenLibs() {
    luaL_openlibs(L_);
    // These replacements must follow luaL_openlibs, which would otherwise put the stock print and
    // os.exit back.
    lua_pushcfunction(L_, Print);
    lua_setglobal(L_, "print");
    lua_getglobal(L_, "os");
    lua_pushcfunction(L_, Exit);
    lua_setfield(L_, -2, "exit");
    lua_pop(L_, 1);
    OpenHostModules(L_);
    OpenValueTypes(L_);
    FileLoader::InstallSearcher(L_);
}

void LuaState::ProtectedCall(lua_State* L, int nargs, int nresults) {
    StateData* data = StateData::Of(L);
    // With two arguments and a top of 5, the function is at 3; inserting the handler there moves
    // the function to 4, and lua_pcall is given 3 as the handler's index.
    int base = lua_gettop(L) - nargs;  // index of the function
    lua_rawgeti(L, LUA_REGISTRYINDEX, data->tracebackRef);
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    // The handler lies beneath the results or the error message, so removing it leaves just those.
    lua_remove(L, base);
    if (status != 0) {
        size_t len = 0;
        const char* msg = lua_tolstring(L, -1, &len);
        std::string text =
            msg != nullptr ? std::string(msg, len) : std::string("(non-string error)");
        lua_pop(L, 1);
        throw ScriptError(text);
    }
}

void LuaState::DoString(const std::string& code, const std::string& chunkName) {
    int top = lua_gettop(L_);
    if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName.c_str()) != 0) {
        std::string text = lua_tostring(L_, -1);
        lua_settop(L_, top);
        throw ScriptError(text);
    }
    ProtectedCall(L_, 0, 0);
    lua_settop(L_, top);
}

std::vector<Value> LuaState::DoFile(const std::string& fileName) {
    int top = lua_gettop(L_);
    FileLoader::LoadChunk(L_, fileName);  // throws ScriptError when missing or malformed
    ProtectedCall(L_, 0, LUA_MULTRET);
    std::vector<Value> results = ValuesFrom(L_, top + 1);
    lua_settop(L_, top);
    return results;
}

void LuaState::PushGlobal(const std::string& dottedPath) {
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    std::string_view rest = dottedPath;
    while (true) {
        size_t dot = rest.find('.');
        // "CtrlManager.Close" takes two rounds: CtrlManager from the globals, then Close from that
        // table; finding no further dot ends the loop.
        std::string_view part = rest.substr(0, dot);
        // Whatever is not a table ends the walk as nil, so one value is left on the stack either
        // way.
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            lua_pushnil(L_);
            return;
        }
        lua_pushlstring(L_, part.data(), part.size());
        lua_gettable(L_, -2);
        lua_remove(L_, -2);
        if (dot == std::string_view::npos) {
            return;
        }
        rest = rest.substr(dot + 1);
    }
}

bool LuaState::CallGlobal(const std::string& dottedPath, const std::vector<Value>& args,
                          std::vector<Value>* results) {
    int top = lua_gettop(L_);
    PushGlobal(dottedPath);
    if (!lua_isfunction(L_, -1)) {
        lua_settop(L_, top);
        return false;
    }
    for (const Value& v : args) {
        PushValue(L_, v);
    }
    try {
        ProtectedCall(L_, static_cast<int>(args.size()), LUA_MULTRET);
    } catch (...) {
        lua_settop(L_, top);
        throw;
    }
    if (results != nullptr) {
        *results = ValuesFrom(L_, top + 1);
    }
    // ValuesFrom has read the results by now, so the stack can be cut back.
    lua_settop(L_, top);
    return true;
}

void LuaState::FullGC() {
    lua_gc(L_, LUA_GCCOLLECT, 0);
}

}  // namespace binding
