#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/core/Refs.h"

namespace binding {

class FileLoader;
struct ClassInfo;
struct MethodEntry;

// A script error with the script's traceback, raised to the host caller.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What scripts can reach of one registered class, in registration order; the script API
// reference is produced from it.
struct SurfaceClass {
    std::string fullName;
    const ClassInfo* base = nullptr;  // its base class (named once every class is registered)
    struct Member {
        std::string
            kind;  // "method", "static", "constructor", "property", "static property", "constant"
        std::string name;
        bool writable = false;
        int overloads = 1;
    };
    std::vector<Member> members;
};

// Per-state bookkeeping shared by the registration code, the object boxes and the
// references. Lives as long as its LuaState.
struct StateData {
    std::shared_ptr<StateToken> token;
    long objectCount = 0;  // host objects held by scripts (live boxes)
    std::deque<std::unique_ptr<MethodEntry>> methods;
    std::unordered_map<const ClassInfo*, int> metatables;  // class -> registry ref of its metatable
    int objectCacheRef = LUA_NOREF;                        // weak table: host pointer -> box
    int tracebackRef = LUA_NOREF;
    std::shared_ptr<void> companion;  // the script waits' bookkeeping (Companion.cpp)
    std::vector<SurfaceClass> surface;

    StateData();
    ~StateData();
    static StateData* Of(lua_State* L);
};

// One Lua state on LuaJIT with the host's modules opened.
class LuaState {
  public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return L_; }
    StateData& data() { return *data_; }
    const StateData& data() const { return *data_; }

    // Standard libraries, then "pb", "lpeg", "bit", then "cjson" and "cjson.safe"
    // stored in package.loaded so scripts reach them with require.
    void OpenLibs();

    // Runs a chunk; script errors are thrown as ScriptError with the traceback.
    void DoString(const std::string& code, const std::string& chunkName = "=(host)");
    // Loads a chunk through the state's file loader and runs it, returning its results.
    std::vector<Value> DoFile(const std::string& fileName);

    // Looks up a global by dotted path ("CtrlManager.Close"), leaving it on the stack
    // (nil when any step is missing or not a table).
    void PushGlobal(const std::string& dottedPath);
    // Calls the global function at the dotted path; returns false (and calls nothing)
    // when it is missing or not a function.
    bool CallGlobal(const std::string& dottedPath, const std::vector<Value>& args,
                    std::vector<Value>* results = nullptr);

    void FullGC();

    // The number of host objects the binding holds for this state.
    long ObjectCount() const { return data_->objectCount; }

    // Protected call of the function below `nargs` arguments on top of the stack,
    // with a traceback handler; throws ScriptError on failure. Leaves `nresults`
    // results (LUA_MULTRET for all) on the stack.
    static void ProtectedCall(lua_State* L, int nargs, int nresults);

    // What os.exit(code) does before the process ends: the application tears its world
    // down (closing this state) so that nothing is left half-released.
    static void SetExitHook(std::function<void(int code)> hook);

  private:
    lua_State* L_ = nullptr;
    std::unique_ptr<StateData> data_;
};

}  // namespace binding
