// Script registration of the small widgets: GameChooseRotation, AniEventHandler,
// ClosePopupOnBg and EffectDuration (global scope) and Corvane.ConfForLua.
#include <map>
#include <string>

#include "binding/core/Stack.h"
#include "engine/core/SceneObject.h"
#include "host/bind/Surface.h"
#include "host/ui/SmallWidgets.h"

namespace binding {

// A name-to-number dictionary crosses as a Lua table (a copy).
template <>
struct Stack<std::map<std::string, double>> {
    // Builds a new table on every push and leaves it on top of the stack. There is no Check or
    // Get, so such a map can be returned to scripts but not taken from them as an argument.
    static void Push(lua_State* L, const std::map<std::string, double>& values) {
        lua_createtable(L, 0, static_cast<int>(values.size()));
        for (const auto& [name, value] : values) {
            // The explicit length keeps a name whole even if it contains a NUL byte.
            lua_pushlstring(L, name.data(), name.size());
            lua_pushnumber(L, value);
            // The table lies below the key and the value, hence -3. lua_rawset pops both, so the
            // table is on top again for the next pair.
            lua_rawset(L, -3);
        }
    }
};

}  // namespace binding

namespace Corvane {

// angle, obj and child_count write the fields directly. Assigning them does not run SetAngle or
// SetChildCount, so whatever else those methods do is left out.
void BindGameChooseRotation(binding::Registry& reg) {
    using G = GameChooseRotation;
    binding::ClassBuilder<G, engine::Component>(reg, "GameChooseRotation")
        .Method("SetIndex", &G::SetIndex)
        .Method("SetChildCount", &G::SetChildCount)
        .Method("GetSingleAngle", &G::GetSingleAngle)
        .Method("SetAngle", &G::SetAngle)
        .Property(
            "angle", +[](G& g) { return g.angle; }, +[](G& g, float v) { g.angle = v; })
        .Property(
            "obj", +[](G& g) { return g.obj.Get(); },
            +[](G& g, engine::SceneObject* o) { g.obj = engine::Ref<engine::SceneObject>(o); })
        .Property(
            "child_count", +[](G& g) { return g.child_count; },
            +[](G& g, int n) { g.child_count = n; });
}

// The callback arrives by value and is moved into the component, which saves a second copy of the
// function reference.
void BindAniEventHandler(binding::Registry& reg) {
    using A = AniEventHandler;
    binding::ClassBuilder<A, engine::Component>(reg, "AniEventHandler")
        .Method(
            "RegCallback", +[](A& a, binding::LuaFunction fn) { a.RegCallback(std::move(fn)); })
        .Method(
            "AniEventCallBack", +[](A& a, int type) { a.AniEventCallBack(type); });
}

void BindClosePopupOnBg(binding::Registry& reg) {
    using P = ClosePopupOnBg;
    binding::ClassBuilder<P, engine::Component>(reg, "ClosePopupOnBg")
        .Method(
            "SetEnable", +[](P& p, bool enable) { p.SetEnable(enable); });
}

void BindEffectDuration(binding::Registry& reg) {
    using E = EffectDuration;
    binding::ClassBuilder<E, engine::Component>(reg, "EffectDuration")
        .Property(
            "duration", +[](E& e) { return e.duration; }, +[](E& e, float v) { e.duration = v; });
}

// Reading m_varlist copies the whole map into a fresh table. A script that changes that table
// leaves the component as it was; changes must go through AddDoubleValue or ChangeValue. In a loop
// it pays to read the property once and keep the table.
void BindConfForLua(binding::Registry& reg) {
    using C = ConfForLua;
    binding::ClassBuilder<C, engine::Component>(reg, "ConfForLua")
        .Static(
            "BindConf", +[](engine::SceneObject* object,
                            binding::LuaFunction fn) { return C::BindConf(object, std::move(fn)); })
        .Method(
            "AddDoubleValue",
            +[](C& c, const std::string& name, double value) { c.AddDoubleValue(name, value); })
        .Method(
            "ChangeValue",
            +[](C& c, const std::string& name, double value) { c.ChangeValue(name, value); })
        .Property(
            "m_varlist", +[](C& c) { return c.m_varlist; });
}

}  // namespace Corvane
