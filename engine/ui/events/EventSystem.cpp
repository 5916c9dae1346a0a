/*
 * Turns queued input into calls on handler components, one event at a time. Each system adds a
 * frame service, and the one current() picks runs Process, which fits canvases and then passes
 * each input event to Dispatch. Dispatch finds the object under the pointer, updates hover, and
 * then runs the press, move, release or scroll step. The Pointer record kept per pointer id
 * carries state from press to release, so a click or drag depends on what the press stored.
 * Targets are held as Ref and looked up again between handler calls, because handlers may destroy
 * objects.
 */
#include "engine/ui/events/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Camera.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiComponents.h"

namespace engine {

namespace {

// Raw pointers, kept valid by the constructor and destructor of PhysicsHitTester. The static
// inside the function is built on first use, so it exists before the first tester adds itself.
std::vector<PhysicsHitTester*>& PhysicsTesters() {
    static std::vector<PhysicsHitTester*> all;
    return all;
}

// In creation order, which decides the winner in current() when several systems are enabled.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> all;
    return all;
}

// The handler interfaces do not derive from Component, so dynamic_cast has to cross from one base
// of the concrete class to another. Disabled components do not count, which lets the search go on
// to an ancestor.
template <class H>
bool HasHandler(const SceneObject* o) {
    for (Component* c : o->components()) {
        if (dynamic_cast<H*>(c) != nullptr && c->enabled()) {
            return true;
        }
    }
    return false;
}

// The first object from `from` upwards with an enabled handler of kind H.
template <class H>
SceneObject* FindHandler(SceneObject* from) {
    // An inactive object is passed over without ending the search, so an active ancestor can still
    // be found.
    for (SceneObject* o = from; o != nullptr; o = o->parent()) {
        if (o->activeInHierarchy() && HasHandler<H>(o)) {
            return o;
        }
    }
    return nullptr;
}

// Click handlers may take clicks on part of their object only.
bool TakesClick(Component* c, Vec2 point) {
    // Null for a component that handles no clicks; the enabled test comes before the component is
    // asked about the point.
    auto* h = dynamic_cast<PointerClickHandler*>(c);
    return h != nullptr && c->enabled() && h->TakesClickAt(point);
}

// The first object from `from` upwards with an enabled click handler that takes a click
// at `point`.
SceneObject* FindClickHandler(SceneObject* from, Vec2 point) {
    for (SceneObject* o = from; o != nullptr; o = o->parent()) {
        if (!o->activeInHierarchy()) {
            continue;
        }
        for (Component* c : o->components()) {
            if (TakesClick(c, point)) {
                return o;
            }
        }
    }
    return nullptr;
}

// Runs `call` on every enabled handler of kind H on the object.
template <class H, class F>
void Execute(SceneObject* o, F call) {
    if (o == nullptr || !o->activeInHierarchy()) {
        return;
    }
    // The list is taken before any call because a handler may add or destroy components, which
    // would upset a walk over components(). Handlers added meanwhile wait for the next event.
    std::vector<Ref<Component>> handlers;
    for (Component* c : o->components()) {
        if (dynamic_cast<H*>(c) != nullptr) {
            handlers.emplace_back(c);
        }
    }
    for (const Ref<Component>& ref : handlers) {
        Component* c = ref.Get();
        // Tested just before each call, so a handler that an earlier one destroyed, disabled or
        // deactivated is skipped, and one it enabled is called.
        if (c != nullptr && c->isActiveAndEnabled()) {
            call(*dynamic_cast<H*>(c));
        }
    }
}

// The object first and its root last; empty for null. UpdateHover relies on this order.
std::vector<SceneObject*> Chain(SceneObject* o) {
    std::vector<SceneObject*> chain;
    for (; o != nullptr; o = o->parent()) {
        chain.push_back(o);
    }
    return chain;
}

// Whether the graphic takes the point: a hit-test target, enabled, active, below an
// enabled hit tester of its canvas tree, not behind a group that lets hits through and
// not clipped by a mask. Its canvas (the nearest enabled one) is returned in `canvas`.
// The cheap rectangle test comes first: most graphics fail it.
bool TakesPoint(const Graphic& g, Vec2 point, Canvas*& canvas) {
    if (!g.hitTestTarget || !g.enabled() || !g.IsAlive()) {
        return false;
    }
    const SceneObject* o = g.sceneObject();
    if (o == nullptr || !g.HitTest(point) || !o->activeInHierarchy()) {
        return false;
    }
    canvas = Canvas::Of(o);
    if (canvas == nullptr) {
        return false;
    }
    // The walk below ends at the top-level canvas, after checking that object too, so a tester or
    // mask on it counts for everything in it, nested canvases included.
    const SceneObject* top = canvas->rootCanvas()->sceneObject();
    bool tester = false;
    // Keeps climbing after a tester is found, since a mask further up can still reject the point.
    // A mask on the graphic's own object counts as well.
    for (const SceneObject* up = o; up != nullptr; up = up->parent()) {
        if (const RectMask* mask = up->GetComponent<RectMask>();
            mask != nullptr && mask->enabled() && mask->rect() != nullptr &&
            !mask->rect()->ContainsPlanePoint(point)) {
            return false;
        }
        if (!tester) {
            for (const CanvasHitTester* t : up->GetComponents<CanvasHitTester>()) {
                tester = tester || t->enabled();
            }
        }
        if (up == top) {
            break;
        }
    }
    return tester && InteractionGroup::AllowsHitTests(o);
}

// Where an object comes in the drawing walk: the index of its top-level canvas among all
// canvases, then the sibling indexes down to it. Earlier in that order draws below.
std::vector<std::size_t> WalkPosition(const SceneObject* o, const Canvas* root) {
    // Collected from the object upwards, then reversed. An object with sibling index 0, under a
    // parent with index 2, in the canvas at index 1 of Canvas::All() gives 0, 2, 1 and so {1, 2,
    // 0}; the canvas object itself gives {1}.
    std::vector<std::size_t> path;
    for (const SceneObject* up = o; up != nullptr && up != root->sceneObject(); up = up->parent()) {
        path.push_back(up->siblingIndex());
    }
    const std::vector<Canvas*>& all = Canvas::All();
    path.push_back(static_cast<std::size_t>(std::find(all.begin(), all.end(), root) - all.begin()));
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace

// Declared outside the unnamed namespace because EventSystem.h forward-declares it for
// CollectHits.
struct Hit {
    SceneObject* object;
    int layer, order;
    std::vector<std::size_t> position;
    // Drawn above `other`.
    bool Above(const Hit& other) const {
        if (layer != other.layer) {
            return layer > other.layer;
        }
        if (order != other.order) {
            return order > other.order;
        }
        // Vectors compare element by element, and a prefix is less than the longer vector: {1, 2,
        // 0} is above its parent {1, 2}, and {1, 3} is above both.
        return position > other.position;  // later in the walk; a child above its parent
    }
};

void detail::RegisterEventSystem() {
    ComponentRegistry::Register<CanvasHitTester>();
    ComponentRegistry::Register<PhysicsHitTester>(
        {Field("layerMask", &PhysicsHitTester::layerMask)});
    ComponentRegistry::Register<EventSystem>({Field("dragThreshold", &EventSystem::dragThreshold)});
}

// Listed from construction, before the tester is known to be active; HitCollider therefore checks
// isActiveAndEnabled on each use.
PhysicsHitTester::PhysicsHitTester() {
    PhysicsTesters().push_back(this);
}

PhysicsHitTester::~PhysicsHitTester() {
    std::erase(PhysicsTesters(), this);
}

const std::vector<PhysicsHitTester*>& PhysicsHitTester::All() {
    return PhysicsTesters();
}

// The service captures a Ref instead of `this`, so a call after the system is gone does nothing.
// Every system keeps its service running, and whichever is current at that moment does the work,
// so enabling or disabling systems needs no new registration.
void EventSystem::OnCreate() {
    Systems().push_back(this);
    Ref<EventSystem> self(this);
    serviceId_ = Application::Instance().AddFrameService(
        [self] {
            EventSystem* s = self.Get();
            if (s != nullptr && s == current()) {
                s->Process();
            }
        },
        FramePhase::Input);
}

// Undoes both steps of OnCreate; a pointer left in the list would be read by current().
void EventSystem::OnDestroyed() {
    std::erase(Systems(), this);
    Application::Instance().RemoveFrameService(serviceId_);
}

EventSystem* EventSystem::current() {
    for (EventSystem* s : Systems()) {
        if (s->IsAlive() && s->isActiveAndEnabled()) {
            return s;
        }
    }
    return nullptr;
}

void EventSystem::Process() {
    const Vec2 screen = Screen::size();
    // Canvases are fitted before any event goes out, so hit tests use the current screen size. The
    // loop runs over a copy of the list, which stays fixed if the list changes.
    for (Canvas* c : std::vector<Canvas*>(Canvas::All())) {
        if (c->IsAlive() && c->enabled()) {
            c->FitToScreen(screen);
        }
    }
    const std::vector<InputEvent> events = Input::frameEvents();  // handlers may queue more
    for (const InputEvent& e : events) {
        if (!IsAlive()) {
            return;  // a handler destroyed the event system
        }
        Dispatch(e);
    }
}

void EventSystem::CollectHits(Vec2 point, std::vector<Hit>& hits) const {
    for (Graphic* g : Graphic::All()) {
        Canvas* canvas = nullptr;
        if (!TakesPoint(*g, point, canvas)) {
            continue;
        }
        SceneObject* o = g->sceneObject();
        // Catches only neighbouring graphics of one object; HitTestAll removes the rest after
        // sorting.
        if (!hits.empty() && hits.back().object == o) {
            continue;  // one entry per object
        }
        hits.push_back({o, canvas->effectiveSortingLayer(), canvas->effectiveSortingOrder(),
                        WalkPosition(o, canvas->rootCanvas())});
    }
}

SceneObject* EventSystem::HitCollider(Vec2 point) const {
    std::optional<RaycastHit> nearest;
    for (PhysicsHitTester* tester : PhysicsHitTester::All()) {
        const Camera* camera = tester->GetComponent<Camera>();
        if (camera == nullptr || !tester->isActiveAndEnabled()) {
            continue;
        }
        std::optional<RaycastHit> hit =
            Physics::Raycast(camera->ScreenPointToRay(point.x, point.y),
                             std::numeric_limits<float>::infinity(), tester->layerMask);
        // Distances are compared across all cameras, each along its own ray; on a tie the earlier
        // tester keeps the hit.
        if (hit && (!nearest || hit->distance < nearest->distance)) {
            nearest = hit;
        }
    }
    return nearest ? nearest->collider->sceneObject() : nullptr;
}

SceneObject* EventSystem::HitTest(Vec2 point) const {
    std::vector<Hit> hits;
    CollectHits(point, hits);
    const Hit* best = nullptr;
    // One pass is enough for the topmost hit. Physics is asked only when no graphic took the
    // point, so UI blocks the colliders behind it.
    for (const Hit& h : hits) {
        if (best == nullptr || h.Above(*best)) {
            best = &h;
        }
    }
    return best != nullptr ? best->object : HitCollider(point);
}

std::vector<SceneObject*> EventSystem::HitTestAll(Vec2 point) const {
    std::vector<Hit> hits;
    CollectHits(point, hits);
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.Above(b); });
    // Hits on one object share layer, order and position, so sorting has put them side by side, as
    // std::unique needs.
    hits.erase(std::unique(hits.begin(), hits.end(),
                           [](const Hit& a, const Hit& b) { return a.object == b.object; }),
               hits.end());
    std::vector<SceneObject*> out;
    out.reserve(hits.size() + 1);
    for (const Hit& h : hits) {
        out.push_back(h.object);
    }
    if (SceneObject* collider = HitCollider(point)) {
        out.push_back(collider);
    }
    return out;
}

void EventSystem::SetSelected(SceneObject* object) {
    SceneObject* old = selected_.Get();
    if (old == object) {
        return;
    }
    // Stored before the old object is told, so OnDeselect already sees the new selection. Null
    // clears the selection.
    selected_ = Ref<SceneObject>(object);
    Execute<DeselectHandler>(old, [](DeselectHandler& h) { h.OnDeselect(); });
}

// Leaves delta and scrollDelta at their defaults; Dispatch fills them in where the event has them.
PointerEventData EventSystem::DataFor(const Pointer& p, int id) const {
    PointerEventData d;
    d.pointerId = id;
    d.position = p.position;
    d.pressPosition = p.pressPosition;
    d.hit = p.hover;
    d.pressed = p.pressHit;
    d.dragging = p.dragging;
    d.eligibleForClick = p.eligibleForClick;
    return d;
}

void EventSystem::UpdateHover(Pointer& p, SceneObject* hit, PointerEventData& data) {
    SceneObject* old = p.hover.Get();
    if (old == hit) {
        return;
    }
    const std::vector<SceneObject*> before = Chain(old);
    const std::vector<SceneObject*> after = Chain(hit);
    // Hover and data.hit change before any handler runs, so exit handlers already see the new
    // target.
    p.hover = Ref<SceneObject>(hit);
    data.hit = p.hover;
    // Exits run from the deepest object up and enters from the outermost down; shared ancestors
    // get neither. Moving from A/B/C to A/D exits C, then B, and enters D.
    for (SceneObject* o : before) {
        if (std::find(after.begin(), after.end(), o) == after.end()) {
            Execute<PointerExitHandler>(o, [&](PointerExitHandler& h) { h.OnPointerExit(data); });
        }
    }
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        if (std::find(before.begin(), before.end(), *it) == before.end()) {
            Execute<PointerEnterHandler>(*it,
                                         [&](PointerEnterHandler& h) { h.OnPointerEnter(data); });
        }
    }
}

void EventSystem::Dispatch(const InputEvent& e) {
    using Kind = InputEvent::Kind;
    if (e.kind == Kind::KeyDown || e.kind == Kind::KeyUp || e.kind == Kind::Text) {
        return;  // widgets read keys and text from Input
    }
    // The first event of an id creates its record. References into a std::map stay valid when
    // entries are added, so `p` survives a handler that dispatches an event for another pointer.
    Pointer& p = pointers_[e.pointerId];
    // Must be taken before the stored position is overwritten.
    const Vec2 delta = e.position - p.position;
    p.position = e.position;
    SceneObject* hit = HitTest(e.position);
    PointerEventData data = DataFor(p, e.pointerId);
    data.delta = delta;
    // Runs for presses, releases and scrolls too, so enter and exit calls come before the event's
    // own handlers.
    UpdateHover(p, hit, data);

    switch (e.kind) {
        case Kind::PointerDown: {
            p.held = true;
            p.dragging = false;
            p.eligibleForClick = true;
            p.pressPosition = e.position;
            p.pressHit = Ref<SceneObject>(hit);
            p.clickTarget = Ref<SceneObject>(FindClickHandler(hit, e.position));
            // A begin-drag handler anywhere up the hierarchy wins over a nearer object that only
            // has a drag handler.
            SceneObject* drag = FindHandler<BeginDragHandler>(hit);
            p.dragTarget = Ref<SceneObject>(drag != nullptr ? drag : FindHandler<DragHandler>(hit));
            // Built again because the press fields were set after the first copy.
            data = DataFor(p, e.pointerId);
            // Null when nothing pressed can be deselected, which clears the selection. It comes
            // before OnPointerDown, so press handlers see the new selection.
            SetSelected(FindHandler<DeselectHandler>(hit));
            Execute<PointerDownHandler>(FindHandler<PointerDownHandler>(hit),
                                        [&](PointerDownHandler& h) { h.OnPointerDown(data); });
            break;
        }
        case Kind::PointerMove: {
            if (!p.held) {
                break;
            }
            SceneObject* target = p.dragTarget.Get();
            if (!p.dragging && target != nullptr) {
                const Vec2 moved = e.position - p.pressPosition;
                // Straight distance from the press point, not path length. With a threshold of 10,
                // a press at (100, 100) starts dragging at (106, 108), which is exactly 10 away.
                // Without a drag target this is never reached, and the press can still click
                // however far it moves.
                if (std::hypot(moved.x, moved.y) >= dragThreshold) {
                    p.dragging = true;
                    p.eligibleForClick = false;
                    data = DataFor(p, e.pointerId);
                    data.delta = delta;
                    Execute<BeginDragHandler>(target,
                                              [&](BeginDragHandler& h) { h.OnBeginDrag(data); });
                }
            }
            // The move that begins a drag also sends the first OnDrag. The target is read again
            // because OnBeginDrag may have destroyed it.
            if (p.dragging) {
                Execute<DragHandler>(p.dragTarget.Get(), [&](DragHandler& h) { h.OnDrag(data); });
            }
            break;
        }
        case Kind::PointerUp: {
            // A release without a recorded press only updates hover.
            if (!p.held) {
                break;
            }
            p.held = false;
            Execute<PointerUpHandler>(FindHandler<PointerUpHandler>(p.pressHit.Get()),
                                      [&](PointerUpHandler& h) { h.OnPointerUp(data); });
            // Read after the up handlers, which may have destroyed the target. Release must find
            // the same handler object, not the same graphic: pressing a button's label and
            // releasing on its background still clicks the button if the label takes no clicks.
            SceneObject* click = p.clickTarget.Get();
            if (p.eligibleForClick && click != nullptr &&
                FindClickHandler(hit, e.position) == click) {
                Execute<PointerClickHandler>(click, [&](PointerClickHandler& h) {
                    // Asked again for each handler, since the object qualifies as soon as one of
                    // its click handlers takes the point.
                    if (h.TakesClickAt(e.position)) {
                        h.OnPointerClick(data);
                    }
                });
            }
            if (p.dragging) {
                Execute<EndDragHandler>(p.dragTarget.Get(),
                                        [&](EndDragHandler& h) { h.OnEndDrag(data); });
            }
            // Cleared after the handlers, whose data still shows whether this release ended a
            // drag.
            p.dragging = false;
            p.eligibleForClick = false;
            p.pressHit.Reset();
            p.clickTarget.Reset();
            p.dragTarget.Reset();
            break;
        }
        case Kind::Scroll: {
            data.scrollDelta = e.scroll;
            Execute<ScrollHandler>(FindHandler<ScrollHandler>(hit),
                                   [&](ScrollHandler& h) { h.OnScroll(data); });
            break;
        }
        default:
            break;
    }
}

}  // namespace engine
