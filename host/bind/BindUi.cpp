// Script registration of the engine's UI object model in the module Engine: sorting
// layers and the screen, canvases and their hit testers, graphics and images,
// interaction groups and masks, the event system and event triggers, and the engine
// events widgets raise.
#include <memory>
#include <string>
#include <vector>

#include "binding/core/Class.h"
#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/assets/Asset.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SortingLayers.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/EventTrigger.h"
#include "host/bind/BindUiEvents.h"
#include "host/bind/Surface.h"

namespace Corvane {
namespace {

using binding::ClassBuilder;
using engine::Canvas;
using engine::EventSystem;
using engine::EventTrigger;
using engine::Graphic;
using engine::Image;
using engine::InteractionGroup;
using engine::SceneObject;

// Casts a script's number to an enum whose values must run from 0 to count - 1 without gaps.
// Except for event trigger kinds, callers write the count by hand, so adding an enumerator means
// raising the count at the call too. With a count of 3, the value 3 throws "type must be 0 to 2".
template <class E>
E CheckedEnum(int value, int count, const char* what) {
    // The value is still a plain int here, so negative numbers are caught before the cast.
    if (value < 0 || value >= count) {
        throw std::invalid_argument(std::string(what) + " must be 0 to " +
                                    std::to_string(count - 1));
    }
    return static_cast<E>(value);
}

// An asset a script holds, shared with the box that keeps it alive; null for nil.
// Raises for anything else (before any C++ object with a destructor exists).
template <class A>
std::shared_ptr<A> AssetArg(lua_State* L, int index, const char* what) {
    // Handled before any lookup, so nil is a valid value and not a type error: the setter receives
    // an empty shared_ptr.
    if (lua_isnil(L, index)) {
        return nullptr;
    }
    auto* asset = static_cast<A*>(binding::ToObject(L, index, &binding::ClassOf<A>()));
    // ToObject yields only the raw address; the box is needed as well because it holds the owner
    // that keeps the asset alive.
    binding::Box* box = binding::ToBox(L, index);
    // All three are required. An asset whose box has no keep would produce a shared_ptr that
    // points at the object but owns nothing, leaving it dangling once the real owner lets go.
    if (asset == nullptr || box == nullptr || !box->keep) {
        // This call must not return, because the line after it dereferences box.
        binding::RaiseError(L, std::string("expected a ") + what + " or nil");
    }
    // The aliasing constructor: the result points at asset but shares the reference count of
    // box->keep. The image can therefore hold the asset after the script's box is collected, and
    // no second, independent count is created that would delete it twice.
    return std::shared_ptr<A>(box->keep, asset);
}

// Reads the receiver from stack slot 1, where both setters below expect the image. The pointer is
// borrowed, not owned, so it is meant for use within the call.
Image* ImageArg(lua_State* L) {
    auto* image = static_cast<Image*>(binding::ToObject(L, 1, &binding::ClassOf<Image>()));
    if (image == nullptr) {
        binding::RaiseNilIndex(L, "sprite");
    }
    return image;
}

// A raw Lua function instead of a typed lambda, because AssetArg needs the stack slot of the new
// value to reach its box. Slot 1 is the image and slot 2 the value. The return value 0 tells Lua
// that nothing was pushed.
int SetSprite(lua_State* L) {
    Image* image = ImageArg(L);
    image->SetSprite(AssetArg<engine::Sprite>(L, 2, "sprite"));
    return 0;
}

// Follows the same stack layout as SetSprite, with a Texture in slot 2. The image is resolved
// first, so a bad receiver is reported before a bad texture.
int SetTexture(lua_State* L) {
    Image* image = ImageArg(L);
    image->SetTexture(AssetArg<engine::Texture>(L, 2, "texture"));
    return 0;
}

// Both classes have static members only, so scripts use them without an instance. The screen's
// width and height are read from size() on each access, and a script changes them together through
// SetSize.
void BindLayersAndScreen(binding::Registry& reg) {
    ClassBuilder<engine::SortingLayers>(reg, "SortingLayers")
        .Static(
            "Add", +[](const std::string& name) { return engine::SortingLayers::Add(name); })
        .Static(
            "IndexOf",
            +[](const std::string& name) { return engine::SortingLayers::IndexOf(name); })
        .Static(
            "GetNames", +[] { return engine::SortingLayers::Names(); });

    ClassBuilder<engine::Screen>(reg, "Screen")
        .StaticProperty(
            "width", +[] { return engine::Screen::size().x; })
        .StaticProperty(
            "height", +[] { return engine::Screen::size().y; })
        .Static(
            "SetSize", +[](float w, float h) {
                engine::Screen::SetSize({w, h});
            });
}

// The stored settings are writable, while sortingLayerIndex and renderOrder are read-only and come
// from the canvas's effective values, which need not equal the canvas's own sortingLayerName and
// sortingOrder. The two scale mode constants are literals and must match the numbering of
// Canvas::ScaleMode.
void BindCanvas(binding::Registry& reg) {
    ClassBuilder<Canvas, engine::Component>(reg, "Canvas")
        .Constant("ConstantPixelSize", 0.0)
        .Constant("ScaleWithScreenSize", 1.0)
        .Property(
            "sortingLayerName", +[](Canvas& c) { return c.sortingLayerName; },
            +[](Canvas& c, const std::string& name) { c.sortingLayerName = name; })
        .Property(
            "sortingOrder", +[](Canvas& c) { return c.sortingOrder; },
            +[](Canvas& c, int order) { c.sortingOrder = order; })
        .Property(
            "overrideSorting", +[](Canvas& c) { return c.overrideSorting; },
            +[](Canvas& c, bool on) { c.overrideSorting = on; })
        .Property(
            "scaleMode", +[](Canvas& c) { return static_cast<int>(c.scaleMode); },
            +[](Canvas& c, int mode) {
                // The count of 2 goes with the two constants above, so 2 is refused with
                // "scaleMode must be 0 to 1".
                c.scaleMode = CheckedEnum<Canvas::ScaleMode>(mode, 2, "scaleMode");
            })
        .Property(
            "scaleFactor", +[](Canvas& c) { return c.scaleFactor; },
            +[](Canvas& c, float f) { c.scaleFactor = f; })
        .Property(
            "referenceResolution", +[](Canvas& c) { return c.referenceResolution; },
            +[](Canvas& c, engine::Vec2 r) { c.referenceResolution = r; })
        .Property(
            "matchWidthOrHeight", +[](Canvas& c) { return c.matchWidthOrHeight; },
            +[](Canvas& c, float m) { c.matchWidthOrHeight = m; })
        .Property(
            "isRootCanvas", +[](Canvas& c) { return c.isRootCanvas(); })
        .Property(
            "rootCanvas", +[](Canvas& c) { return c.rootCanvas(); })
        .Property(
            "sortingLayerIndex", +[](Canvas& c) { return c.effectiveSortingLayer(); })
        .Property(
            "renderOrder", +[](Canvas& c) { return c.effectiveSortingOrder(); });

    // Adds no members of its own; registering it gives scripts the class, with Component as its
    // base.
    ClassBuilder<engine::CanvasHitTester, engine::Component>(reg, "CanvasHitTester");
    ClassBuilder<engine::PhysicsHitTester, engine::Component>(reg, "PhysicsHitTester")
        .Property(
            "layerMask",
            +[](engine::PhysicsHitTester& t) { return static_cast<double>(t.layerMask); },
            +[](engine::PhysicsHitTester& t, double mask) {
                // Goes through int64_t because converting a negative double straight to an
                // unsigned type is undefined. A script's -1 becomes the 64-bit -1 and then wraps
                // to 4294967295, every bit set. The getter returns a double because such a value
                // does not fit an int, so it reads back as 4294967295.
                t.layerMask = static_cast<std::uint32_t>(static_cast<std::int64_t>(mask));
            });
}

// Properties with a Set function, such as color and fillAmount, go through it so the engine sees
// the change, while plain fields such as hitTestTarget are assigned directly. Keep that split when
// adding a property.
void BindGraphics(binding::Registry& reg) {
    ClassBuilder<Graphic, engine::Component>(reg, "Graphic")
        .Property("color", &Graphic::color, &Graphic::SetColor)
        .Property("tint", &Graphic::tint)
        .Property(
            "hitTestTarget", +[](Graphic& g) { return g.hitTestTarget; },
            +[](Graphic& g, bool on) { g.hitTestTarget = on; })
        .Property("layoutRect", &Graphic::rect)
        .Property("canvas", &Graphic::canvas);

    // The constants of two enums share this table, so numbers repeat: Simple and Horizontal are
    // both 0, and only the property they are assigned to gives them meaning. The sprite and
    // texture properties pair a typed getter with a raw Lua setter.
    ClassBuilder<Image, Graphic>(reg, "Image")
        .Constant("Simple", 0.0)
        .Constant("Sliced", 1.0)
        .Constant("Filled", 2.0)
        .Constant("Horizontal", 0.0)
        .Constant("Vertical", 1.0)
        .Property(
            "sprite", +[](Image& i) { return i.sprite(); }, &SetSprite)
        .Property(
            "texture", +[](Image& i) { return i.texture(); }, &SetTexture)
        .Property(
            "type", +[](Image& i) { return static_cast<int>(i.type); },
            +[](Image& i, int t) { i.type = CheckedEnum<Image::Type>(t, 3, "type"); })
        .Property(
            "fillMethod", +[](Image& i) { return static_cast<int>(i.fillMethod); },
            +[](Image& i, int m) {
                i.fillMethod = CheckedEnum<Image::FillMethod>(m, 2, "fillMethod");
            })
        .Property(
            "fillOrigin", +[](Image& i) { return static_cast<int>(i.fillOrigin); },
            +[](Image& i, int o) {
                // No named constants are registered for the origin, so scripts pass 0 or 1
                // directly.
                i.fillOrigin = CheckedEnum<Image::FillOrigin>(o, 2, "fillOrigin");
            })
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Method("SetNativeSize", &Image::SetNativeSize);

    // Plain fields without range checks. This is also the type that TweenFade accepts on a
    // component that has no colour.
    ClassBuilder<InteractionGroup, engine::Component>(reg, "InteractionGroup")
        .Property(
            "interactable", +[](InteractionGroup& g) { return g.interactable; },
            +[](InteractionGroup& g, bool on) { g.interactable = on; })
        .Property(
            "blocksHitTests", +[](InteractionGroup& g) { return g.blocksHitTests; },
            +[](InteractionGroup& g, bool on) { g.blocksHitTests = on; })
        .Property(
            "alpha", +[](InteractionGroup& g) { return g.alpha; },
            +[](InteractionGroup& g, float a) { g.alpha = a; })
        .Property(
            "ignoreParentGroups", +[](InteractionGroup& g) { return g.ignoreParentGroups; },
            +[](InteractionGroup& g, bool on) { g.ignoreParentGroups = on; });

    ClassBuilder<engine::RectMask, engine::Component>(reg, "RectMask");
}

void BindEvents(binding::Registry& reg) {
    // Every property is read-only, so a listener can inspect the event but not alter it from a
    // script. hit and pressed are resolved with Get() at the moment they are read.
    ClassBuilder<engine::PointerEventData>(reg, "PointerEventData")
        .Property(
            "pointerId", +[](engine::PointerEventData& e) { return e.pointerId; })
        .Property(
            "position", +[](engine::PointerEventData& e) { return e.position; })
        .Property(
            "delta", +[](engine::PointerEventData& e) { return e.delta; })
        .Property(
            "pressPosition", +[](engine::PointerEventData& e) { return e.pressPosition; })
        .Property(
            "scrollDelta", +[](engine::PointerEventData& e) { return e.scrollDelta; })
        .Property(
            "hit", +[](engine::PointerEventData& e) { return e.hit.Get(); })
        .Property(
            "pressed", +[](engine::PointerEventData& e) { return e.pressed.Get(); })
        .Property(
            "dragging", +[](engine::PointerEventData& e) { return e.dragging; });

    // Registers the handle classes that widget events and GetEvent below give to scripts.
    BindUiEventClasses(reg);

    ClassBuilder<EventSystem, engine::Component>(reg, "EventSystem")
        .StaticProperty(
            "current", +[] { return EventSystem::current(); })
        .Property(
            "dragThreshold", +[](EventSystem& s) { return s.dragThreshold; },
            +[](EventSystem& s, float t) { s.dragThreshold = t; })
        .Property(
            "selected", +[](EventSystem& s) { return s.selected(); },
            +[](EventSystem& s, SceneObject* o) { s.SetSelected(o); })
        .Method("HitTest", &EventSystem::HitTest)
        .Method("HitTestAll", &EventSystem::HitTestAll);

    using Kind = EventTrigger::Kind;
    // The constants are literals that must follow the order of EventTrigger::Kind, since GetEvent
    // casts the number straight to that enum.
    ClassBuilder<EventTrigger, engine::Component>(reg, "EventTrigger")
        .Constant("Down", 0.0)
        .Constant("Up", 1.0)
        .Constant("Click", 2.0)
        .Constant("Enter", 3.0)
        .Constant("Exit", 4.0)
        .Constant("BeginDrag", 5.0)
        .Constant("Drag", 6.0)
        .Constant("EndDrag", 7.0)
        .Constant("Scroll", 8.0)
        .Method(
            "GetEvent", +[](EventTrigger& t, int kind) {
                // The bound is the enum's own Count, so a new kind placed before it is accepted at
                // once, though its named constant still has to be added by hand.
                const Kind k = CheckedEnum<Kind>(kind, static_cast<int>(Kind::Count), "kind");
                // Each call makes a fresh handle, so two results for one kind are different
                // objects. The handle does not own the trigger: it stops acting once the trigger
                // is destroyed, and it stores the entry's address, so the entry must not move
                // while the trigger lives.
                return std::make_shared<PointerEventHandle>(t, t.entry(k));
            });
}

}  // namespace

// Registers the engine's own UI component types first, then binds them for scripts. Unlike
// BindTweening it opens no module, so the caller must have done that. BindRenderers and
// BindUiInput are called from here and need no separate call.
void BindUi(binding::Registry& reg) {
    engine::RegisterUiComponents();
    BindLayersAndScreen(reg);
    BindCanvas(reg);
    BindGraphics(reg);
    BindEvents(reg);
    BindUiWidgets(reg);
    BindRenderers(reg);
    BindUiInput(reg);
}

}  // namespace Corvane
