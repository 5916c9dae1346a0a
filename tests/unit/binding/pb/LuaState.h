#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "binding/lua/LuaApi.h"
#include "binding/modules/pb/Pb.h"

// A bare LuaJIT state with the standard libraries and "pb" in package.loaded, the way
// the script host opens it, driven by Lua snippets.
class LuaState {
  public:
    LuaState() : L_(luaL_newstate()) {
        luaL_openlibs(L_);
        lua_getglobal(L_, "package");
        lua_getfield(L_, -1, "loaded");
        lua_pushcfunction(L_, luaopen_pb);
        lua_call(L_, 0, 1);
        lua_setfield(L_, -2, "pb");
        lua_pop(L_, 2);
        Run("pb = require 'pb'");
    }
    ~LuaState() { lua_close(L_); }
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return L_; }

    // Runs a chunk; returns "" on success, else the error message.
    std::string Try(const std::string& code) {
        std::string error;
        if (luaL_loadbuffer(L_, code.data(), code.size(), "=test") != 0 ||
            lua_pcall(L_, 0, 0, 0) != 0) {
            error = lua_tostring(L_, -1) != nullptr ? lua_tostring(L_, -1) : "(non-string error)";
            lua_pop(L_, 1);
        }
        EXPECT_EQ(lua_gettop(L_), 0) << "stack not balanced after: " << code;
        return error;
    }

    // Runs a chunk that must succeed (assert() inside it reports through the failure).
    void Run(const std::string& code) {
        std::string error = Try(code);
        EXPECT_EQ(error, "") << "in:\n" << code;
    }

    // Evaluates an expression to a string (tostring of the first result).
    std::string Eval(const std::string& expression) {
        std::string code = "return tostring(" + expression + ")";
        std::string result;
        if (luaL_loadbuffer(L_, code.data(), code.size(), "=eval") != 0 ||
            lua_pcall(L_, 0, 1, 0) != 0) {
            result = std::string("error: ") + lua_tostring(L_, -1);
        } else {
            size_t size = 0;
            const char* text = lua_tolstring(L_, -1, &size);
            result.assign(text, size);
        }
        lua_pop(L_, 1);
        return result;
    }

    // Sets a global string (bytes are kept exactly).
    void SetString(const char* name, const std::string& value) {
        lua_pushlstring(L_, value.data(), value.size());
        lua_setglobal(L_, name);
    }

    std::string GetString(const char* name) {
        lua_getglobal(L_, name);
        size_t size = 0;
        const char* text = lua_tolstring(L_, -1, &size);
        std::string value = text != nullptr ? std::string(text, size) : std::string();
        lua_pop(L_, 1);
        return value;
    }

    // Loads schema text through pb.loadproto and expects success.
    void LoadProto(const std::string& text, const std::string& name = "") {
        SetString("__schema", text);
        SetString("__name", name);
        Run("local ok, err = pb.loadproto(__schema, __name ~= '' and __name or nil)\n"
            "assert(ok, err)");
    }

  private:
    lua_State* L_;
};

inline std::filesystem::path ScratchDir(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(CORVANE_TEST_TMP) / "pb" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
