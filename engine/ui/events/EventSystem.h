#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/input/Input.h"
#include "engine/ui/SortingLayers.h"
#include "engine/ui/events/PointerEvents.h"

namespace engine {

struct Hit;

// Marks a canvas (and the canvases nested in it) as taking part in pointer hit tests.
class CanvasHitTester : public Component {
    CORVANE_COMPONENT("CanvasHitTester")
};

// On a camera's object: pointer hit tests reach the scene objects with colliders the
// camera sees (on the layers of `layerMask`) where no UI graphic is hit.
class PhysicsHitTester : public Component {
    CORVANE_COMPONENT("PhysicsHitTester")

  public:
    PhysicsHitTester();
    ~PhysicsHitTester() override;
    std::uint32_t layerMask = 0xffffffffu;
    static const std::vector<PhysicsHitTester*>& All();
};

// Turns the frame's input into UI events. Each frame, before any per-frame hook, the
// current event system (the first enabled one that exists) fits the top-level canvases
// to the screen and dispatches the frame's input (engine/input): every pointer
// event in order to the topmost hit-test target in drawing order: among the hit-test
// target graphics of canvases with a CanvasHitTester, whose interaction groups let hit
// tests through and whose masks do not hide the point, the one with the highest
// (sorting layer, sorting order, walk order); where no graphic is hit, the nearest
// collider of a PhysicsHitTester camera.
class EventSystem : public Component {
    CORVANE_COMPONENT("EventSystem")

  public:
    // Pixels a held pointer must move before a drag begins.
    float dragThreshold = 10;

    void OnCreate() override;
    void OnDestroyed() override;

    static EventSystem* current();

    // One UI pass (what the frame runs): fits the canvases, dispatches the frame's input.
    void Process();
    // Dispatches one event now.
    void Dispatch(const InputEvent& event);
    // The topmost hit-test target at a screen point, or null.
    SceneObject* HitTest(Vec2 screenPoint) const;
    // Every hit-test target at the point, topmost first, then the nearest collider.
    std::vector<SceneObject*> HitTestAll(Vec2 screenPoint) const;

    // The selected object: the last pressed object with a deselect handler (selectable
    // widgets). Pressing elsewhere deselects it.
    SceneObject* selected() const { return selected_.Get(); }
    void SetSelected(SceneObject* object);

  private:
    struct Pointer {
        Vec2 position;
        Vec2 pressPosition;
        bool held = false;
        bool dragging = false;
        bool eligibleForClick = false;
        Ref<SceneObject> hover;
        Ref<SceneObject> pressHit;
        Ref<SceneObject> clickTarget;
        Ref<SceneObject> dragTarget;
    };
    void CollectHits(Vec2 point, std::vector<Hit>& hits) const;
    SceneObject* HitCollider(Vec2 point) const;
    void UpdateHover(Pointer& p, SceneObject* hit, PointerEventData& data);
    PointerEventData DataFor(const Pointer& p, int id) const;

    int serviceId_ = 0;
    std::map<int, Pointer> pointers_;
    Ref<SceneObject> selected_;
};

}  // namespace engine
