// Script registration of the asset manager, Corvane.ResourceManager.
#include <string>
#include <vector>

#include "binding/core/Stack.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "host/assets/ResourceManager.h"
#include "host/bind/Surface.h"

namespace Corvane {
namespace {

// A list of asset names: a Lua array holding only strings.
struct AssetNames {
    // Kept in the order of the script array.
    std::vector<std::string> names;
};

// Any engine object a script holds (assets are not registered classes of their own), read
// through its stale-safe reference: null for nil and for a destroyed object.
struct ObjectArg {
    // A plain pointer that does not keep the object alive, so it is meant for use during the call
    // and not for storing.
    engine::Object* object = nullptr;

    template <class T>
    T* As() const {
        // An object of another kind gives null, just as nil or a destroyed object does, so the
        // host method cannot tell these cases apart.
        return dynamic_cast<T*>(object);
    }
};

}  // namespace
}  // namespace Corvane

namespace binding {

// Teaches the binding layer to recognise and read a name list. The strict check matters for
// overloads, since a table with anything else in its array part must not match the list forms of
// LoadPrefab and LoadTexture.
template <>
struct Stack<Corvane::AssetNames> {
    static bool Check(lua_State* L, int i) {
        if (!lua_istable(L, i)) {
            return false;
        }
        // Only the array part is measured. An empty table, or one with only named fields, has
        // length 0 and passes as an empty list.
        const int n = static_cast<int>(lua_objlen(L, i));
        for (int k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, k);
            // The exact type is compared because lua_isstring would also accept numbers. {"a", 5}
            // is therefore refused at k = 2.
            const bool isString = lua_type(L, -1) == LUA_TSTRING;
            // The element is popped before the verdict, so the early return leaves the stack as it
            // was found.
            lua_pop(L, 1);
            if (!isString) {
                return false;
            }
        }
        return true;
    }
    static Corvane::AssetNames Get(lua_State* L, int i) {
        return {Stack<std::vector<std::string>>::Get(L, i)};
    }
};

// Check decides whether an argument may be an engine object at all, and Get finds its current
// target. The concrete type is not tested here but later, in As.
template <>
struct Stack<Corvane::ObjectArg> {
    static bool Check(lua_State* L, int i) {
        if (lua_isnil(L, i)) {
            return true;
        }
        // A box without a watch does not track an engine object and is refused. A destroyed object
        // still passes, because its box and watch remain, and is then read as null.
        const Box* box = ToBox(L, i);
        return box != nullptr && box->watch != nullptr;
    }
    static Corvane::ObjectArg Get(lua_State* L, int i) {
        const Box* box = ToBox(L, i);
        // Covers nil, which Check lets through although there is no object box behind it.
        if (box == nullptr || box->watch == nullptr) {
            return {};
        }
        // The watch is held without its type, so this cast relies on object boxes storing an
        // ObjectControl there. Its target is read at call time, not when the script obtained the
        // object.
        return {static_cast<const engine::detail::ObjectControl*>(box->watch.get())->target};
    }
};

}  // namespace binding

namespace Corvane {

// Most entries are lambdas that spell out their argument lists, turning AssetNames into a plain
// vector and ObjectArg into the wanted asset type before calling the manager. The order of the
// LoadPrefab forms is part of the behaviour, as a script function would also match the
// AssetCallback forms.
void BindResourceManager(binding::Registry& reg) {
    using binding::LuaFunction;
    using R = ResourceManager;
    binding::ClassBuilder<R, Manager>(reg, "ResourceManager")
        .Method(
            "GetConfusePath", +[](R& r, const std::string& name) { return r.GetConfusePath(name); })
        .Method(
            "Initialize", +[](R& r, const std::string& manifestName,
                              std::function<void()> initOK) { r.Initialize(manifestName, initOK); })
        // A script function fits both callback kinds; the script-function forms come first.
        .Method(
            "LoadPrefab",
            +[](R& r, const std::string& path, LuaFunction func) { r.LoadPrefab(path, func); },
            +[](R& r, const std::string& abName, AssetNames names, LuaFunction func) {
                r.LoadPrefab(abName, names.names, func);
            },
            +[](R& r, const std::string& abName, AssetNames names, AssetCallback func1,
                LuaFunction func2) { r.LoadPrefab(abName, names.names, func1, func2); },
            +[](R& r, const std::string& path, AssetCallback func) { r.LoadPrefab(path, func); },
            +[](R& r, const std::string& abName, AssetNames names, AssetCallback func) {
                r.LoadPrefab(abName, names.names, func);
            })
        .Method(
            "GetInstance",
            +[](R& r, ObjectArg objectTemplate) {
                // Anything other than an object template reaches GetInstance as null.
                return r.GetInstance(objectTemplate.As<engine::ObjectTemplate>());
            })
        .Method(
            "AddPrefabChild",
            +[](R& r, engine::SceneObject* parent, ObjectArg objectTemplate) {
                return r.AddPrefabChild(parent, objectTemplate.As<engine::ObjectTemplate>());
            })
        .Method(
            "ClearAllCache", +[](R& r) { r.ClearAllCache(); })
        .Method(
            "RemoveAllChildren",
            +[](R& r, engine::SceneObject* parent) { r.RemoveAllChildren(parent); })
        .Method(
            "LoadTexture",
            +[](R& r, const std::string& path, LuaFunction func) { r.LoadTexture(path, func); },
            +[](R& r, const std::string& path, AssetNames names, LuaFunction func) {
                r.LoadTexture(path, names.names, func);
            })
        .Method(
            "LoadSceneBundle", +[](R& r, const std::string& path,
                                   AssetCallback func) { r.LoadSceneBundle(path, func); })
        .Method(
            "LoadSceneAsync",
            +[](R& r, const std::string& path, LuaFunction progress_func, LuaFunction finish_func) {
                // The progress function comes first and the finish function second, the same order
                // as in LoadSceneSync.
                r.LoadSceneAsync(path, progress_func, finish_func);
            })
        .Method(
            "LoadSceneSync",
            +[](R& r, const std::string& path, LuaFunction progress_func, LuaFunction finish_func) {
                r.LoadSceneSync(path, progress_func, finish_func);
            })
        .Method(
            "LoadGoFromBundle",
            +[](R& r, ObjectArg ab, const std::string& name) {
                // The script's object must be an asset bundle, otherwise the manager is given
                // null.
                return r.LoadGoFromBundle(ab.As<engine::AssetBundle>(), name);
            })
        .Method(
            "UnloadAllBundle", +[](R& r) { r.UnloadAllBundle(); })
        .Method(
            "UnloadAssetBundle",
            +[](R& r, const std::string& abName) { r.UnloadAssetBundle(abName); },
            +[](R& r, const std::string& abName, bool isThorough) {
                // The shorter form leaves isThorough out, so its default comes from
                // ResourceManager.
                r.UnloadAssetBundle(abName, isThorough);
            })
        .Method(
            "GetAssetCacheSize", +[](R& r) { return r.GetAssetCacheSize(); })
        .Method(
            "GetAssetCachePrintStr", +[](R& r) { return r.GetAssetCachePrintStr(); })
        .Property(
            "cur_scene", +[](R& r) { return r.cur_scene; },
            +[](R& r, const std::string& scene) { r.cur_scene = scene; });
}

}  // namespace Corvane
