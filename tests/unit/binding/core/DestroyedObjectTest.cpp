/*
 * Checks what a script sees when it still holds a component whose scene object has been destroyed.
 * A widget is bound, handed to Lua as the global w and used once while alive. Then its owner is
 * destroyed, and a read, a write and a call run again under pcall, where each must fail with an
 * indexing error.
 */
#include <gtest/gtest.h>

#include "binding/core/Registry.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"

namespace {

class Widget : public engine::Component {
    CORVANE_COMPONENT("Widget")

  public:
    int MaxElement = 3;
    int Grow(int by) { return MaxElement += by; }
};

// A script keeps a host component after the engine destroyed it: every use reads as
// indexing nothing, and the host is left as it was.
TEST(DestroyedObjectTest, PropertyAndMethodUsesReadAsNil) {
    engine::Application::Reset();
    binding::LuaState state;
    state.OpenLibs();
    {
        binding::Registry reg(state);
        reg.BeginModule("");
        binding::ClassBuilder<Widget>(reg, "Widget")
            .Property(
                "MaxElement", +[](Widget& w) { return w.MaxElement; },
                +[](Widget& w, int v) { w.MaxElement = v; })
            .Method("Grow", &Widget::Grow);
        reg.Finish();
    }
    engine::SceneObject* object = engine::SceneObject::Create("holder");
    Widget* widget = object->AddComponent<Widget>();
    lua_State* L = state.L();
    binding::Stack<Widget*>::Push(L, widget);
    lua_setglobal(L, "w");
    state.DoString("assert(w.MaxElement == 3) w.MaxElement = 4 assert(w:Grow(1) == 5)");
    EXPECT_EQ(widget->MaxElement, 5);

    // The global w still refers to the component from here on, so widget must not be dereferenced
    // in C++ after this line.
    engine::DestroyImmediate(object);
    state.DoString(R"(
        local ok, e = pcall(function() return w.MaxElement end)
        assert(e == "attempt to index MaxElement on a nil value", e)
        ok, e = pcall(function() w.MaxElement = 1 end)
        assert(e == "attempt to index MaxElement on a nil value", e)
        ok, e = pcall(function() return w:Grow(1) end)
        assert(e == "attempt to index Grow on a nil value", e)
    )");
    engine::Application::Reset();
}

}  // namespace
