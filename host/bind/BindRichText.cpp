// Script registration of the rich text, CustomRichText (global scope).
#include <functional>
#include <string>

#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/LayoutRect.h"
#include "host/bind/Surface.h"
#include "host/ui/CustomRichText.h"

namespace Corvane {

// Makes the rich text component usable from scripts, from creating one with a given width, through
// adding text and rectangles, to drawing. AddText and AddRect have several forms, told apart by
// the number and types of their arguments. Rect is read and written through host methods, Width
// can only be read, and the other property setters just assign a field, so such a write does not
// call DrawOrRefresh.
void BindCustomRichText(binding::Registry& reg) {
    using C = CustomRichText;
    using engine::Color;
    using engine::LayoutRect;
    using Click = std::function<void()>;
    binding::ClassBuilder<C, engine::Component>(reg, "CustomRichText")
        .Static(
            "Init", +[] { C::Init(); })
        .Static(
            "Create", +[](float width) { return C::Create(width); })
        .Method(
            "AddText",
            +[](C& c, const std::string& s, Color color, int size, bool line, Click click) {
                // The click handler is a by-value parameter, so it can be moved into the host call
                // without another copy.
                c.AddText(s, color, size, line, std::move(click));
            },
            +[](C& c, const std::string& s, Color color, int size, bool line) {
                // Without a handler, the host's own default or overload applies, as it does for
                // the line flag in the next form. The last form drops the colour too, so
                // AddText("Hi", 20) passes 20 as the size.
                c.AddText(s, color, size, line);
            },
            +[](C& c, const std::string& s, Color color, int size) { c.AddText(s, color, size); },
            +[](C& c, const std::string& s, int size) { c.AddText(s, size); })
        .Method(
            "AddRect", +[](C& c, engine::SceneObject* object) { c.AddRect(object); },
            +[](C& c, LayoutRect* rect) { c.AddRect(rect); })
        .Method(
            "GetMaxWidth", +[](C& c) { return c.GetMaxWidth(); })
        .Method(
            "DrawOrRefresh", +[](C& c, bool isMe) { c.DrawOrRefresh(isMe); })
        .Property(
            "mVertical", +[](C& c) { return c.mVertical; }, +[](C& c, bool v) { c.mVertical = v; })
        .Property(
            "warn", +[](C& c) { return c.warn; }, +[](C& c, const std::string& v) { c.warn = v; })
        .Property(
            "max_width", +[](C& c) { return c.max_width; }, +[](C& c, float v) { c.max_width = v; })
        .Property(
            "Rect", +[](C& c) { return c.Rect(); },
            +[](C& c, LayoutRect* rect) { c.SetRect(rect); })
        .Property(
            "Width", +[](C& c) { return c.Width(); })
        .Property(
            "MaxElement", +[](C& c) { return c.MaxElement; },
            +[](C& c, int v) { c.MaxElement = v; });
}

}  // namespace Corvane
