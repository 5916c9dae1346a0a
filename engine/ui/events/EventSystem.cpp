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

// What a walk over the canvases found at a point: the best hit, or every hit.
struct HitList {
    bool all = false;
    SceneObject* best = nullptr;
    SortingKey bestKey;
    std::vector<std::pair<SortingKey, SceneObject*>> list;

    void Add(SceneObject* o, const SortingKey& key) {
        if (all) {
            list.emplace_back(key, o);
        } else if (best == nullptr || key > bestKey) {
            best = o;
            bestKey = key;
        }
    }
};

namespace {

std::vector<PhysicsHitTester*>& PhysicsTesters() {
    static std::vector<PhysicsHitTester*> all;
    return all;
}

std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> all;
    return all;
}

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
    for (SceneObject* o = from; o != nullptr; o = o->parent()) {
        if (o->activeInHierarchy() && HasHandler<H>(o)) {
            return o;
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
    std::vector<Ref<Component>> handlers;
    for (Component* c : o->components()) {
        if (dynamic_cast<H*>(c) != nullptr) {
            handlers.emplace_back(c);
        }
    }
    for (const Ref<Component>& ref : handlers) {
        Component* c = ref.Get();
        if (c != nullptr && c->isActiveAndEnabled()) {
            call(*dynamic_cast<H*>(c));
        }
    }
}

std::vector<SceneObject*> Chain(SceneObject* o) {
    std::vector<SceneObject*> chain;
    for (; o != nullptr; o = o->parent()) {
        chain.push_back(o);
    }
    return chain;
}

// Depth first over a canvas tree in drawing order. `blocked`: an interaction group
// above lets hits through; `tester`: a hit tester on the way down takes part.
void Walk(SceneObject* o, SortingKey base, bool tester, bool blocked, Vec2 point,
          long long& sequence, HitList& hits) {
    if (!o->activeSelf()) {
        return;
    }
    for (const InteractionGroup* g : o->GetComponents<InteractionGroup>()) {
        if (g->enabled()) {
            blocked = (blocked && !g->ignoreParentGroups) || !g->blocksHitTests;
        }
    }
    for (Canvas* c : o->GetComponents<Canvas>()) {
        if (c->enabled()) {
            base.layer = c->effectiveSortingLayer();
            base.order = c->effectiveSortingOrder();
            break;
        }
    }
    if (!tester) {
        for (const CanvasHitTester* t : o->GetComponents<CanvasHitTester>()) {
            tester = tester || t->enabled();
        }
    }
    if (const RectMask* mask = o->GetComponent<RectMask>();
        mask != nullptr && mask->enabled() && mask->rect() != nullptr &&
        !mask->rect()->ContainsPlanePoint(point)) {
        return;
    }
    const long long seq = sequence++;
    if (tester && !blocked) {
        for (const Graphic* g : o->GetComponents<Graphic>()) {
            if (g->enabled() && g->hitTestTarget && g->HitTest(point)) {
                hits.Add(o, SortingKey{base.layer, base.order, seq});
                break;
            }
        }
    }
    for (std::size_t i = 0, n = o->childCount(); i < n; ++i) {
        Walk(o->GetChild(i), base, tester, blocked, point, sequence, hits);
    }
}

}  // namespace

void detail::RegisterEventSystem() {
    ComponentRegistry::Register<CanvasHitTester>();
    ComponentRegistry::Register<PhysicsHitTester>(
        {Field("layerMask", &PhysicsHitTester::layerMask)});
    ComponentRegistry::Register<EventSystem>({Field("dragThreshold", &EventSystem::dragThreshold)});
}

PhysicsHitTester::PhysicsHitTester() {
    PhysicsTesters().push_back(this);
}

PhysicsHitTester::~PhysicsHitTester() {
    std::erase(PhysicsTesters(), this);
}

const std::vector<PhysicsHitTester*>& PhysicsHitTester::All() {
    return PhysicsTesters();
}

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
    for (Canvas* c : std::vector<Canvas*>(Canvas::All())) {
        if (c->IsAlive() && c->enabled()) {
            c->FitToScreen(screen);
        }
    }
    for (const InputEvent& e : Input::BeginFrame()) {
        if (!IsAlive()) {
            return;  // a handler destroyed the event system
        }
        Dispatch(e);
    }
}

void EventSystem::WalkCanvases(Vec2 point, HitList& hits) const {
    long long sequence = 0;
    for (Canvas* c : Canvas::All()) {
        SceneObject* o = c->sceneObject();
        if (!c->IsAlive() || !c->enabled() || o == nullptr || !o->activeInHierarchy() ||
            !c->isRootCanvas()) {
            continue;
        }
        const bool blocked = !InteractionGroup::AllowsHitTests(o->parent());
        Walk(o, {}, false, blocked, point, sequence, hits);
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
        if (hit && (!nearest || hit->distance < nearest->distance)) {
            nearest = hit;
        }
    }
    return nearest ? nearest->collider->sceneObject() : nullptr;
}

SceneObject* EventSystem::HitTest(Vec2 point) const {
    HitList hits;
    WalkCanvases(point, hits);
    return hits.best != nullptr ? hits.best : HitCollider(point);
}

std::vector<SceneObject*> EventSystem::HitTestAll(Vec2 point) const {
    HitList hits;
    hits.all = true;
    WalkCanvases(point, hits);
    std::stable_sort(hits.list.begin(), hits.list.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SceneObject*> out;
    out.reserve(hits.list.size() + 1);
    for (const auto& [key, object] : hits.list) {
        out.push_back(object);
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
    selected_ = Ref<SceneObject>(object);
    Execute<DeselectHandler>(old, [](DeselectHandler& h) { h.OnDeselect(); });
}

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
    p.hover = Ref<SceneObject>(hit);
    data.hit = p.hover;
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
    Pointer& p = pointers_[e.pointerId];
    const Vec2 delta = e.position - p.position;
    p.position = e.position;
    SceneObject* hit = HitTest(e.position);
    PointerEventData data = DataFor(p, e.pointerId);
    data.delta = delta;
    UpdateHover(p, hit, data);

    switch (e.kind) {
        case Kind::PointerDown: {
            p.held = true;
            p.dragging = false;
            p.eligibleForClick = true;
            p.pressPosition = e.position;
            p.pressHit = Ref<SceneObject>(hit);
            p.clickTarget = Ref<SceneObject>(FindHandler<PointerClickHandler>(hit));
            SceneObject* drag = FindHandler<BeginDragHandler>(hit);
            p.dragTarget = Ref<SceneObject>(drag != nullptr ? drag : FindHandler<DragHandler>(hit));
            data = DataFor(p, e.pointerId);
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
                if (std::hypot(moved.x, moved.y) >= dragThreshold) {
                    p.dragging = true;
                    p.eligibleForClick = false;
                    data = DataFor(p, e.pointerId);
                    data.delta = delta;
                    Execute<BeginDragHandler>(target,
                                              [&](BeginDragHandler& h) { h.OnBeginDrag(data); });
                }
            }
            if (p.dragging) {
                Execute<DragHandler>(p.dragTarget.Get(), [&](DragHandler& h) { h.OnDrag(data); });
            }
            break;
        }
        case Kind::PointerUp: {
            if (!p.held) {
                break;
            }
            p.held = false;
            Execute<PointerUpHandler>(FindHandler<PointerUpHandler>(p.pressHit.Get()),
                                      [&](PointerUpHandler& h) { h.OnPointerUp(data); });
            SceneObject* click = p.clickTarget.Get();
            if (p.eligibleForClick && click != nullptr &&
                FindHandler<PointerClickHandler>(hit) == click) {
                Execute<PointerClickHandler>(
                    click, [&](PointerClickHandler& h) { h.OnPointerClick(data); });
            }
            if (p.dragging) {
                Execute<EndDragHandler>(p.dragTarget.Get(),
                                        [&](EndDragHandler& h) { h.OnEndDrag(data); });
            }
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
