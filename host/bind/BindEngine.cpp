// Script registration of the engine pieces scripts use: the module table Engine with
// web requests, scene objects and the components the host's hit tests take.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "binding/core/Values.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Camera.h"
#include "engine/physics/Layers.h"
#include "engine/ui/LayoutRect.h"
#include "engine/web/WebRequest.h"
#include "host/bind/Surface.h"
#include "host/shell/WebRequestHandle.h"

namespace Corvane {
namespace {

using binding::ClassBuilder;

// request.responseHeaders: a table from header name (as the server sent it) to value.
int ResponseHeaders(lua_State* L) {
    // This getter is registered as a raw Lua function, so it fetches the object from stack slot 1
    // itself. The cast relies on ToObject having been asked for exactly this class.
    auto* handle = static_cast<WebRequestHandle*>(
        binding::ToObject(L, 1, &binding::ClassOf<WebRequestHandle>()));
    // The handle is dereferenced right after this block, so the code depends on RaiseNilIndex not
    // returning.
    if (handle == nullptr) {
        binding::RaiseNilIndex(L, "responseHeaders");
    }
    // The check comes before request() is used, so reading headers after Dispose ends in a script
    // error.
    if (handle->IsDisposed()) {
        binding::RaiseError(L, "the web request has been disposed");
    }
    const engine::WebHeaderMap& headers = handle->request().responseHeaders();
    // The table is presized for one hash entry per header and no array part. A response without
    // headers gives an empty table, not nil.
    lua_createtable(L, 0, static_cast<int>(headers.size()));
    for (const auto& [name, value] : headers) {
        // Name and value are pushed with explicit lengths, so neither is cut at a zero byte.
        lua_pushlstring(L, name.data(), name.size());
        lua_pushlstring(L, value.data(), value.size());
        // With the table at -3, the name at -2 and the value at -1, this stores the pair and pops
        // both, which leaves the table on top for the next header.
        lua_rawset(L, -3);
    }
    // One result is returned: the table left on top of the stack.
    return 1;
}

void BindWebRequest(binding::Registry& reg) {
    // The isDone property and the IsDone method both end in WebRequestHandle::IsDone, so they
    // answer alike. Properties such as url and text go through request() instead, to the engine's
    // own request.
    ClassBuilder<WebRequestHandle>(reg, "WebRequest")
        .Constructor(+[](const std::string& url) {
            // A script constructs a request from a URL alone, and it is made with WebRequest::Get.
            // No other kind of request is offered by this constructor.
            return std::make_shared<WebRequestHandle>(engine::WebRequest::Get(url));
        })
        .Awaitable()
        .Property(
            "isDone", +[](WebRequestHandle& r) { return r.IsDone(); })
        .Property(
            "url", +[](WebRequestHandle& r) { return r.request().url(); })
        .Property(
            "error", +[](WebRequestHandle& r) { return r.request().error(); })
        .Property(
            "text", +[](WebRequestHandle& r) { return r.request().text(); })
        .Property(
            "bytes",
            +[](WebRequestHandle& r) {
                // The span only points at bytes held elsewhere, so they are copied into an array
                // of the script's own, which does not depend on the request's storage. Each read
                // of the property makes a new copy.
                std::span<const std::uint8_t> b = r.request().bytes();
                return binding::Bytes(b.begin(), b.end());
            })
        .Property(
            "progress", +[](WebRequestHandle& r) { return r.request().progress(); })
        .Property(
            "statusCode", +[](WebRequestHandle& r) { return r.request().statusCode(); })
        .Property("responseHeaders", &ResponseHeaders)
        .Method("IsDone", &WebRequestHandle::IsDone)
        .Method("Dispose", &WebRequestHandle::Dispose);
}

// Registers scene objects, the Component base and the layer lookups. BindEngine runs this before
// BindSpatial, BindAudio and BindAnimation, whose classes name Component as their base.
void BindSceneObjects(binding::Registry& reg) {
    ClassBuilder<engine::SceneObject>(reg, "SceneObject")
        .Static(
            "Create", +[](const std::string& name) { return engine::SceneObject::Create(name); },
            +[](const std::string& name, engine::SceneObject* parent) {
                // The parent is passed on even when it is null; only the one-argument form calls
                // the engine without a parent.
                return engine::SceneObject::Create(name, parent);
            })
        .Static(
            "Find", +[](const std::string& name) { return engine::SceneObject::Find(name); })
        .Static(
            "Destroy", +[](engine::SceneObject* o) { engine::Destroy(o); })
        .Property(
            "name", +[](engine::SceneObject& o) { return o.name(); },
            +[](engine::SceneObject& o, const std::string& name) { o.setName(name); })
        .Property(
            "layer", +[](engine::SceneObject& o) { return o.layer(); },
            +[](engine::SceneObject& o, int layer) { o.setLayer(layer); })
        .Property(
            "activeSelf", +[](engine::SceneObject& o) { return o.activeSelf(); })
        .Property(
            "transform", +[](engine::SceneObject& o) { return o.transform(); })
        .Method(
            "SetActive", +[](engine::SceneObject& o, bool active) { o.SetActive(active); })
        // A top-level object survives every scene switch from then on.
        .Method(
            "KeepAcrossScenes", +[](engine::SceneObject& o) { o.KeepAcrossScenes(); })
        .Method(
            "AddComponent",
            +[](engine::SceneObject& o, const std::string& type) { return o.AddComponent(type); })
        .Method(
            "GetComponent",
            +[](engine::SceneObject& o, const std::string& type) { return o.GetComponent(type); });

    // The builder is kept in a named variable so that AddComponentTweens can add its entries to
    // the same class before the properties follow.
    ClassBuilder<engine::Component> component(reg, "Component");
    AddComponentTweens(component);
    component
        .Property(
            "sceneObject", +[](engine::Component& c) { return c.sceneObject(); })
        .Property(
            "transform", +[](engine::Component& c) { return c.transform(); })
        .Property(
            "enabled", +[](engine::Component& c) { return c.enabled(); },
            +[](engine::Component& c, bool enabled) { c.SetEnabled(enabled); });

    ClassBuilder<engine::Layers>(reg, "Layers")
        .Static(
            "NameToLayer",
            +[](const std::string& name) { return engine::Layers::NameToLayer(name); })
        .Static(
            "LayerToName", +[](int layer) { return engine::Layers::LayerToName(layer); });
}

// The child list belongs to the scene object, so a transform has to ask its owner. The childCount
// property narrows this result to int for scripts.
std::size_t ChildCount(engine::Transform& t) {
    return t.sceneObject()->childCount();
}

// Expands to a Property call, so it is written after a dot on a builder. CORVANE_FIELD(Camera,
// fieldOfView) becomes a property named "fieldOfView" whose getter reads the member and whose
// setter assigns it, with the type taken from decltype. No setter method runs, so a field whose
// change must mark other state stale should not use it.
#define CORVANE_FIELD(CLASS, NAME)               \
    Property(                                    \
        #NAME, +[](CLASS& c) { return c.NAME; }, \
        +[](CLASS& c, decltype(CLASS::NAME) v) { c.NAME = v; })

// Registers placement, layout, camera and collider classes. Transform comes before LayoutRect,
// which names it as its base.
void BindSpatial(binding::Registry& reg) {
    using engine::BoxCollider;
    using engine::Camera;
    using engine::LayoutRect;
    using engine::Transform;
    ClassBuilder<Transform, engine::Component> transform(reg, "Transform");
    AddTransformTweens(transform);
    // Compiled script code reads a transform's placement where the transform keeps it
    // (the world position while its cache is current) and writes it through the setters,
    // which mark what depends on it stale.
    const Transform::Placement kept = Transform::PlacementLayout();
    // Position is given two locations, the cached world position and its stale marker, while
    // eulerAngles and lossyScale are given none. Of these, lossyScale also has no setter.
    // InverseTransformPoint yields an optional, and when that is empty the script gets its own
    // point back unchanged.
    transform
        .HotProperty<&Transform::localPosition, &Transform::SetLocalPosition>("localPosition",
                                                                              {kept.localPosition})
        .HotProperty<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>(
            "localEulerAngles", {kept.localEulerAngles})
        .HotProperty<&Transform::localScale, &Transform::SetLocalScale>("localScale",
                                                                        {kept.localScale})
        .HotProperty<&Transform::position, &Transform::SetPosition>(
            "position", {kept.worldPosition, kept.stale})
        .HotProperty<&Transform::eulerAngles, &Transform::SetEulerAngles>("eulerAngles")
        .HotProperty<&Transform::lossyScale>("lossyScale")
        .Property("parent", &Transform::parent)
        .HotProperty(
            "childCount", +[](Transform& t) { return static_cast<int>(ChildCount(t)); })
        .Method(
            "SetParent", +[](Transform& t, Transform* parent) { return t.SetParent(parent); },
            +[](Transform& t, Transform* parent, bool keepWorldPlacement) {
                // The two-argument form lets the script decide whether world placement is kept;
                // the shorter one leaves that to the engine's SetParent.
                return t.SetParent(parent, keepWorldPlacement);
            })
        .Method(
            "GetChild",
            +[](Transform& t, int index) -> Transform* {
                // Negative indices are stopped before the cast, because -1 converted to size_t
                // would become a huge index. They give a null child, just like a lookup that finds
                // nothing.
                engine::SceneObject* child =
                    index >= 0 ? t.sceneObject()->GetChild(static_cast<std::size_t>(index))
                               : nullptr;
                // A missing child is turned into a null transform here, so the script can test the
                // result instead of meeting an error.
                return child != nullptr ? child->transform() : nullptr;
            })
        .Method(
            "Find",
            +[](Transform& t, const std::string& path) -> Transform* {
                // The search runs on scene objects, and the match is translated back to its
                // transform, or to null when there is none.
                engine::SceneObject* found = t.sceneObject()->FindChild(path);
                return found != nullptr ? found->transform() : nullptr;
            })
        .Method(
            "GetSiblingIndex",
            +[](Transform& t) { return static_cast<int>(t.sceneObject()->siblingIndex()); })
        .Method(
            "SetSiblingIndex",
            +[](Transform& t, int index) {
                // The clamp is done while the index is still signed: -3 becomes 0, whereas casting
                // first would turn it into a huge value. The upper end is left to SetSiblingIndex.
                t.sceneObject()->SetSiblingIndex(static_cast<std::size_t>(std::max(index, 0)));
            })
        .Method(
            "SetAsFirstSibling", +[](Transform& t) { t.sceneObject()->SetAsFirstSibling(); })
        .Method(
            "SetAsLastSibling", +[](Transform& t) { t.sceneObject()->SetAsLastSibling(); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method(
            "InverseTransformPoint",
            +[](Transform& t, engine::Vec3 p) { return t.InverseTransformPoint(p).value_or(p); });

    ClassBuilder<LayoutRect, Transform> rect(reg, "LayoutRect");
    AddLayoutRectTweens(rect);
    // The rectangle's own values are read where it keeps them, like a transform's.
    const LayoutRect::RectPlacement own = LayoutRect::RectLayout();
    // The five values from anchorMin to sizeDelta come with the location where the rectangle keeps
    // them. offsetMin and offsetMax have none, and rect is registered without a setter.
    rect.HotProperty<&LayoutRect::anchorMin, &LayoutRect::SetAnchorMin>("anchorMin",
                                                                        {own.anchorMin})
        .HotProperty<&LayoutRect::anchorMax, &LayoutRect::SetAnchorMax>("anchorMax",
                                                                        {own.anchorMax})
        .HotProperty<&LayoutRect::pivot, &LayoutRect::SetPivot>("pivot", {own.pivot})
        .HotProperty<&LayoutRect::anchoredPosition, &LayoutRect::SetAnchoredPosition>(
            "anchoredPosition", {own.anchoredPosition})
        .HotProperty<&LayoutRect::sizeDelta, &LayoutRect::SetSizeDelta>("sizeDelta",
                                                                        {own.sizeDelta})
        .HotProperty<&LayoutRect::offsetMin, &LayoutRect::SetOffsetMin>("offsetMin")
        .HotProperty<&LayoutRect::offsetMax, &LayoutRect::SetOffsetMax>("offsetMax")
        .Property("rect", &LayoutRect::rect)
        .Method(
            "SetSizeAlong",
            +[](LayoutRect& r, int axis, float size) {
                // Axis 0 means horizontal and every other number means vertical, so 1, 2 and -1
                // all act alike and none is refused.
                r.SetSizeAlong(
                    axis == 0 ? LayoutRect::Axis::Horizontal : LayoutRect::Axis::Vertical, size);
            })
        .Method(
            "SetInsetAndSize",
            +[](LayoutRect& r, int edge, float inset, float size) {
                // The number is forced into 0 to 3 before it becomes an Edge: -1 is treated as 0
                // and 7 as 3, so a wrong edge gives the nearest valid one without an error.
                r.SetInsetAndSize(static_cast<LayoutRect::Edge>(std::clamp(edge, 0, 3)), inset,
                                  size);
            })
        .Method(
            "GetWorldCorners", +[](LayoutRect& r) {
                // The corners are copied into a vector in the order the engine gives them, so the
                // result holds values and does not follow later moves of the rectangle.
                auto corners = r.GetWorldCorners();
                return std::vector<engine::Vec3>(corners.begin(), corners.end());
            });

    // These are plain fields, so a script's assignment lands in the camera as it is, with no range
    // check in between.
    ClassBuilder<Camera, engine::Component>(reg, "Camera")
        .CORVANE_FIELD(Camera, orthographic)
        .CORVANE_FIELD(Camera, fieldOfView)
        .CORVANE_FIELD(Camera, orthographicSize)
        .CORVANE_FIELD(Camera, screenWidth)
        .CORVANE_FIELD(Camera, screenHeight);

    ClassBuilder<BoxCollider, engine::Component>(reg, "BoxCollider")
        .CORVANE_FIELD(BoxCollider, center)
        .CORVANE_FIELD(BoxCollider, size);
}

#undef CORVANE_FIELD

}  // namespace

// Entry point for the Engine module, calling the registration functions in turn on one shared
// registry. Component and Transform are registered by the second and third calls, ahead of the
// text, audio, animation and interface parts. A new class that builds on either belongs after
// them.
void BindEngine(binding::Registry& reg) {
    // The module is opened before the first class is registered, because the builders below name
    // only the class and not its module.
    reg.BeginModule("Engine");
    BindWebRequest(reg);
    BindSceneObjects(reg);
    BindSpatial(reg);
    BindText(reg);
    BindPreferences(reg);
    BindAudio(reg);
    BindAnimation(reg);
    BindPictures(reg);
    BindUi(reg);
    BindRecyclingList(reg);
}

}  // namespace Corvane
