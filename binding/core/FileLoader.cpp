/*
 * Turns script names into source text and compiles it, for require, dofile and host-side loading
 * alike. The loader constructed last is the current one, and each of these routes looks it up at
 * call time, so a loader can be created or replaced after the searcher is installed. The virtual
 * ReadFile supplies the bytes, by default the first match along the search paths.
 */
#include "binding/core/FileLoader.h"

#include <algorithm>

#include "binding/core/LuaState.h"
#include "engine/platform/FileSystem.h"

namespace binding {
namespace {

FileLoader* g_current = nullptr;

// "a.b.c" -> "a/b/c.lua"
std::string ModuleFileName(std::string name) {
    // Each dot becomes a slash, so "ui.Panel" gives "ui/Panel.lua", while "Main.lua" would give
    // "Main/lua.lua".
    std::replace(name.begin(), name.end(), '.', '/');
    return name + ".lua";
}

// package.loaders entry: finds the module through the current loader.
int Searcher(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    std::string file = ModuleFileName(name);
    FileLoader* loader = FileLoader::Current();
    std::optional<std::string> source;
    if (loader != nullptr) {
        source = loader->ReadFile(file);
    }
    if (!source) {
        // A searcher reports a miss by returning a string instead of raising; require collects
        // these and goes on to the next searcher.
        lua_pushfstring(L, "\n\tno file '%s' in the host's script loader", file.c_str());
        return 1;
    }
    // The leading "@" marks the chunk name as a file name, so Lua reports errors as
    // "ui/Panel.lua:3:".
    std::string chunk = "@" + file;
    if (luaL_loadbuffer(L, source->data(), source->size(), chunk.c_str()) != 0) {
        return lua_error(L);
    }
    return 1;
}

int DoFile(lua_State* L) {
    std::string file = luaL_checkstring(L, 1);
    FileLoader* loader = FileLoader::Current();
    std::optional<std::string> source;
    if (loader != nullptr) {
        source = loader->ReadFile(file);
    }
    if (!source) {
        return luaL_error(L, "cannot open %s", file.c_str());
    }
    std::string chunk = "@" + file;
    if (luaL_loadbuffer(L, source->data(), source->size(), chunk.c_str()) != 0) {
        return lua_error(L);
    }
    // The loaded chunk sits at base and the call replaces it with its results: with base 2 and
    // three results the top is 4, giving 4 - 2 + 1 = 3.
    int base = lua_gettop(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base + 1;
}

}  // namespace

FileLoader::FileLoader() {
    g_current = this;
}

FileLoader::~FileLoader() {
    // A newer loader may have taken over, and destroying an older one must leave it current.
    if (g_current == this) {
        g_current = nullptr;
    }
    for (auto& [key, bundle] : bundles) {
        bundle->Close();
    }
}

FileLoader* FileLoader::Current() {
    return g_current;
}

bool FileLoader::AddSearchPath(const std::string& path) {
    if (std::find(searchPaths.begin(), searchPaths.end(), path) != searchPaths.end()) {
        return false;
    }
    searchPaths.push_back(path);
    return true;
}

std::optional<std::string> FileLoader::FindFile(const std::string& fileName) const {
    for (const std::string& dir : searchPaths) {
        std::string path = dir.empty() || dir.back() == '/' ? dir + fileName : dir + "/" + fileName;
        if (std::optional<std::string> source = engine::fs::ReadFile(path)) {
            return source;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FileLoader::ReadFile(const std::string& fileName) {
    return FindFile(fileName);
}

void FileLoader::LoadChunk(lua_State* L, const std::string& fileName) {
    FileLoader* loader = Current();
    std::optional<std::string> source;
    if (loader != nullptr) {
        source = loader->ReadFile(fileName);
    }
    if (!source) {
        throw ScriptError("cannot open " + fileName);
    }
    std::string chunk = "@" + fileName;
    if (luaL_loadbuffer(L, source->data(), source->size(), chunk.c_str()) != 0) {
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw ScriptError(text);
    }
}

void FileLoader::InstallSearcher(lua_State* L) {
    // Insert at position 2: after the preload searcher, before the file-system ones.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    int n = static_cast<int>(lua_objlen(L, -1));
    // Shifting from the end keeps entries from being overwritten: four loaders move 4 to 5, 3 to
    // 4, 2 to 3, freeing slot 2.
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, Searcher);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
    lua_pushcfunction(L, DoFile);
    lua_setglobal(L, "dofile");
}

}  // namespace binding
