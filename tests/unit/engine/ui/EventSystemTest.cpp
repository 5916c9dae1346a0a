/*
 * Feeds simulated pointer input to the event system and checks which objects hear about it and in
 * what order. Recording components append "<object>.<event>" lines to one log in the fixture, and
 * Take hands that log over and empties it, so an expected list covers just the events since the
 * previous Take. Hover carries over from one gesture to the next within a test, which is why a
 * second click on the same object shows no new enter. Tests about layering, masks and scaling skip
 * the log and ask HitTest for the object at a screen point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Camera.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/events/EventTrigger.h"

namespace engine::testing {
namespace {

// Writes "<object>.<event>" for every pointer event its object receives.
class Journal : public Component,
                public PointerDownHandler,
                public PointerUpHandler,
                public PointerClickHandler,
                public PointerEnterHandler,
                public PointerExitHandler,
                public BeginDragHandler,
                public DragHandler,
                public EndDragHandler,
                public ScrollHandler {
    CORVANE_COMPONENT("TestJournal")

  public:
    // Must be set before the first event arrives, because Note dereferences it without a check;
    // Watch does this right after adding the component.
    std::vector<std::string>* out = nullptr;
    void OnPointerDown(PointerEventData&) override { Note("down"); }
    void OnPointerUp(PointerEventData&) override { Note("up"); }
    void OnPointerClick(PointerEventData&) override { Note("click"); }
    void OnPointerEnter(PointerEventData&) override { Note("enter"); }
    void OnPointerExit(PointerEventData&) override { Note("exit"); }
    void OnBeginDrag(PointerEventData&) override { Note("begin"); }
    void OnDrag(PointerEventData&) override { Note("drag"); }
    void OnEndDrag(PointerEventData&) override { Note("end"); }
    void OnScroll(PointerEventData& e) override {
        // The cast drops the fraction so that the line is short and exact: a y of -3 gives "scroll
        // -3". The x part is not recorded.
        Note("scroll " + std::to_string(static_cast<int>(e.scrollDelta.y)));
    }

  private:
    void Note(const std::string& what) { out->push_back(sceneObject()->name() + "." + what); }
};

// Only clicks.
class ClickOnly : public Component, public PointerClickHandler {
    CORVANE_COMPONENT("TestClickOnly")

  public:
    std::vector<std::string>* out = nullptr;
    void OnPointerClick(PointerEventData&) override {
        out->push_back(sceneObject()->name() + ".click");
    }
};

class EventSystemTest : public UiTest {
  protected:
    // Accepts any component, since it is used just to reach the object that the journal is added
    // to; a box without a graphic can pass its transform.
    Journal* Watch(Component* on) {
        Journal* j = on->sceneObject()->AddComponent<Journal>();
        j->out = &log;
        return j;
    }
    // std::exchange returns the old lines and leaves an empty vector in one step, so nothing from
    // this batch can show up in the next expectation.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

using Lines = std::vector<std::string>;

TEST_F(EventSystemTest, ClickEnterExitAndUpFollowThePressedObject) {
    Image* a = MakeImage("a", canvas->sceneObject(), 0, 0, 100, 100);
    Image* b = MakeImage("b", canvas->sceneObject(), 200, 0, 100, 100);
    Watch(a);
    Watch(b);

    Click({50, 50});
    // The pointer reaches a for the first time with this click, so enter comes ahead of down;
    // click comes last, after up.
    EXPECT_EQ(Take(), (Lines{"a.enter", "a.down", "a.up", "a.click"}));

    // Pressed on a, released over b: up goes to a, nobody clicks, hover moves to b.
    Press({50, 50});
    Move({250, 50});
    Release({250, 50});
    // There is no second a.enter because the pointer never left a after the click. The one 200 px
    // move updates hover first (a.exit, b.enter) and then starts the drag on a, the object that
    // was pressed. On release, up comes before end.
    EXPECT_EQ(Take(), (Lines{"a.down", "a.exit", "b.enter", "a.begin", "a.drag", "a.up", "a.end"}));

    // Moving off everything exits b.
    Move({600, 600});
    EXPECT_EQ(Take(), (Lines{"b.exit"}));
}

TEST_F(EventSystemTest, EventsGoToTheFirstHandlerUpTheHierarchy) {
    Image* row = MakeImage("row", canvas->sceneObject(), 0, 0, 300, 100);
    Image* icon = MakeImage("icon", row->sceneObject(), 10, 10, 50, 50);
    ClickOnly* clicks = row->sceneObject()->AddComponent<ClickOnly>();
    clicks->out = &log;
    Journal* j = Watch(icon);

    // The icon takes down/up; the click finds the row above it.
    j->SetEnabled(false);
    Click({20, 20});
    // The disabled journal is passed over and row handles nothing but clicks, so enter, down and
    // up find no receiver and leave no line.
    EXPECT_EQ(Take(), (Lines{"row.click"}));

    j->SetEnabled(true);
    Click({20, 20});
    // The search stops at the icon, so row gets no click this time. There is no icon.enter either:
    // the pointer has been over the icon since the first click, when the journal was still
    // disabled.
    EXPECT_EQ(Take(), (Lines{"icon.down", "icon.up", "icon.click"}))
        << "an enabled handler on the target itself wins";
}

TEST_F(EventSystemTest, DragBeginsPastTheThresholdAndEndsOnce) {
    // Set explicitly so that the distances below have a known limit: 5 px and 9 px from the press
    // point stay under it.
    events->dragThreshold = 10;
    Image* a = MakeImage("a", canvas->sceneObject(), 0, 0, 400, 400);
    Watch(a);

    Press({100, 100});
    Move({105, 100});  // 5 px: still a press
    Move({109, 100});
    EXPECT_EQ(Take(), (Lines{"a.enter", "a.down"}));
    Release({109, 100});
    EXPECT_EQ(Take(), (Lines{"a.up", "a.click"})) << "under the threshold a press still clicks";

    // The first of the five moves already passes the threshold and yields both begin and a drag,
    // hence five drag lines for five moves. The pointer stays inside the 400 px image throughout,
    // so no enter or exit is mixed in.
    Drag({100, 100}, {200, 100}, 5);
    EXPECT_EQ(Take(), (Lines{"a.down", "a.begin", "a.drag", "a.drag", "a.drag", "a.drag", "a.drag",
                             "a.up", "a.end"}))
        << "one begin, a drag per move, one end, no click after a drag";
}

TEST_F(EventSystemTest, ScrollGoesToTheObjectUnderThePointer) {
    Image* a = MakeImage("a", canvas->sceneObject(), 0, 0, 100, 100);
    Watch(a);
    Input::Scroll({50, 50}, {0, -3});
    // The scroll is put in through Input directly, so the test runs the frame that dispatches it
    // before reading the log.
    Frame();
    // The scroll carries a pointer position, so hover is updated first and a.enter precedes the
    // scroll line.
    EXPECT_EQ(Take(), (Lines{"a.enter", "a.scroll -3"}));
}

// The same point is tested again after each change, so a different answer can come only from the
// sorting value just altered. All the images cover 0..100 on both axes, which keeps geometry out
// of the result.
TEST_F(EventSystemTest, DrawingOrderDecidesWhichOverlappingGraphicIsHit) {
    SceneObject* root = canvas->sceneObject();
    Image* lower = MakeImage("lower", root, 0, 0, 100, 100);
    Image* upper = MakeImage("upper", root, 0, 0, 100, 100);
    EXPECT_EQ(events->HitTest({50, 50}), upper->sceneObject()) << "later in the walk is on top";

    // A nested canvas inherits its parent's order until it overrides sorting.
    Canvas* nested = MakeCanvas("nested", lower->sceneObject());
    Image* inNested = MakeImage("inNested", nested->sceneObject(), 0, 0, 100, 100);
    // Without overrideSorting this value has no effect, and inNested is drawn as part of lower's
    // subtree, which upper follows.
    nested->sortingOrder = -5;
    EXPECT_EQ(events->HitTest({50, 50}), upper->sceneObject()) << "order ignored without override";
    nested->overrideSorting = true;
    // The winner is the same as before but for another reason: the -5 now counts and puts the
    // nested canvas below its parent. Raising it to 5 is what shows that the override works.
    EXPECT_EQ(events->HitTest({50, 50}), upper->sceneObject());
    nested->sortingOrder = 5;
    EXPECT_EQ(events->HitTest({50, 50}), inNested->sceneObject());

    // A later sorting layer beats any order on an earlier one.
    SortingLayers::Add("Top");
    Canvas* other = MakeCanvas("other");
    Image* onTop = MakeImage("onTop", other->sceneObject(), 0, 0, 100, 100);
    // While both canvases share a layer, -100 keeps this one at the bottom, so inNested still wins
    // until the layer changes.
    other->sortingOrder = -100;
    Frame();  // lays the new canvas over the screen
    EXPECT_EQ(events->HitTest({50, 50}), inNested->sceneObject());
    other->sortingLayerName = "Top";
    EXPECT_EQ(events->HitTest({50, 50}), onTop->sceneObject());
    // The list follows layer first, then order, then the walk: onTop by its layer, inNested by
    // order 5, then upper before lower because upper comes later on the same canvas.
    EXPECT_EQ(events->HitTestAll({50, 50}),
              (std::vector<SceneObject*>{onTop->sceneObject(), inNested->sceneObject(),
                                         upper->sceneObject(), lower->sceneObject()}))
        << "every hit, topmost first";
}

// Each way of dropping out is undone before the next one is tried, so each expectation has a
// single cause. Two full overlaps make the outcome readable: if upper is skipped, lower answers.
TEST_F(EventSystemTest, WhatTakesNoPartInHitTests) {
    SceneObject* root = canvas->sceneObject();
    Image* lower = MakeImage("lower", root, 0, 0, 100, 100);
    Image* upper = MakeImage("upper", root, 0, 0, 100, 100);
    const Vec2 at{50, 50};

    upper->hitTestTarget = false;
    EXPECT_EQ(events->HitTest(at), lower->sceneObject()) << "not a hit-test target";
    upper->hitTestTarget = true;

    InteractionGroup* group = upper->sceneObject()->AddComponent<InteractionGroup>();
    group->blocksHitTests = false;
    EXPECT_EQ(events->HitTest(at), lower->sceneObject()) << "a group that lets hits through";
    // The two flags are set against each other to show that blocksHitTests alone decides the hit;
    // being non-interactable does not open a way to lower.
    group->interactable = false;
    group->blocksHitTests = true;
    EXPECT_EQ(events->HitTest(at), upper->sceneObject()) << "non-interactable still blocks";
    // Takes the group out of play so that the remaining checks depend on the image alone.
    group->SetEnabled(false);

    upper->sceneObject()->SetActive(false);
    EXPECT_EQ(events->HitTest(at), lower->sceneObject()) << "inactive";
    upper->sceneObject()->SetActive(true);

    root->GetComponent<CanvasHitTester>()->SetEnabled(false);
    EXPECT_EQ(events->HitTest(at), nullptr) << "a canvas without a hit tester";
    root->GetComponent<CanvasHitTester>()->SetEnabled(true);

    // A filled image is hit only on its filled part.
    lower->sceneObject()->SetActive(false);
    upper->type = Image::Type::Filled;
    upper->SetFillAmount(0.25f);
    // A fill of 0.25 on a 100 px wide image covers x 0..25, so 20 hits and 30 misses. With lower
    // inactive, a miss gives null and not the image behind.
    EXPECT_EQ(events->HitTest({20, 50}), upper->sceneObject());
    EXPECT_EQ(events->HitTest({30, 50}), nullptr);
}

TEST_F(EventSystemTest, MasksHidePointsOutsideTheirRectangle) {
    Image* viewport = MakeImage("viewport", canvas->sceneObject(), 100, 100, 100, 100);
    viewport->sceneObject()->AddComponent<RectMask>();
    // Child positions are relative to the viewport, so this covers 0..400 on the screen and
    // reaches past the viewport on all four sides. The point (50, 50) is therefore inside content
    // and is rejected by the mask alone.
    Image* content = MakeImage("content", viewport->sceneObject(), -100, -100, 400, 400);
    EXPECT_EQ(events->HitTest({150, 150}), content->sceneObject());
    EXPECT_EQ(events->HitTest({50, 50}), nullptr) << "content outside the viewport";
    const std::optional<Rect> clip = RectMask::ClipOf(content->sceneObject());
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(clip);
    // The clip is the viewport's rectangle in canvas coordinates, not in those of content.
    EXPECT_EQ(*clip, (Rect{100, 100, 100, 100}));
}

TEST_F(EventSystemTest, CollidersAreHitWhereNoGraphicIs) {
    SceneObject* camObject = SceneObject::Create("camera");
    Camera* cam = camObject->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 360;
    cam->screenWidth = 1280;
    cam->screenHeight = 720;
    camObject->transform()->SetPosition({0, 0, -10});
    // The hit tester sits on the camera's object, which is how colliders seen by that camera join
    // the hit test.
    camObject->AddComponent<PhysicsHitTester>();
    SceneObject* box = SceneObject::Create("box");
    box->AddComponent<BoxCollider>()->size = {100, 100, 1};
    Watch(box->transform());

    Click({640, 360});  // the screen centre looks at the world origin
    EXPECT_EQ(Take(), (Lines{"box.enter", "box.down", "box.up", "box.click"}));

    // Covers 600..700 by 300..400, which includes the point that hit the box a moment ago.
    Image* cover = MakeImage("cover", canvas->sceneObject(), 600, 300, 100, 100);
    EXPECT_EQ(events->HitTest({640, 360}), cover->sceneObject()) << "UI above the scene";
}

TEST_F(EventSystemTest, EventTriggerKeepsConfiguredListenersApartFromRunTimeOnes) {
    Image* a = MakeImage("a", canvas->sceneObject(), 0, 0, 100, 100);
    EventTrigger* trigger = a->sceneObject()->AddComponent<EventTrigger>();
    // A configured listener: a named method on a component of a target object.
    SceneObject* target = SceneObject::Create("target");
    // Its out stays null, which holds up because target has no graphic or collider: no pointer
    // event reaches it, so Note never runs. It is here only to receive the named method.
    Journal* receiver = target->AddComponent<Journal>();
    int configured = 0;
    receiver->RegisterMessageHandler("OnTapped", [&](const std::optional<std::string>& arg) {
        EXPECT_EQ(arg, std::optional<std::string>("tap"));
        ++configured;
    });
    // The entry names its target by object, method name and argument; "tap" is what arrives in the
    // handler above as the optional string.
    trigger->entry(EventTrigger::Kind::Click)
        .configured()
        .push_back({Ref<SceneObject>(target), "OnTapped", "tap"});
    std::vector<std::string> kinds;
    for (auto kind : {EventTrigger::Kind::Down, EventTrigger::Kind::Up, EventTrigger::Kind::Click,
                      EventTrigger::Kind::Enter}) {
        // kind is captured by value because the loop variable is gone by the time the listener
        // runs; kinds must be a reference so that the results reach the test.
        trigger->entry(kind).AddListener(
            [&kinds, kind](PointerEventData&) { kinds.push_back(std::to_string(int(kind))); });
    }

    Click({50, 50});
    // The numbers are the enum values in firing order: Enter 3, Down 0, Up 1, Click 2.
    EXPECT_EQ(kinds, (Lines{"3", "0", "1", "2"}));
    EXPECT_EQ(configured, 1);

    trigger->entry(EventTrigger::Kind::Click).RemoveAllListeners();
    kinds.clear();
    Click({50, 50});
    // Besides the removed 2, the 3 is missing as well, because the pointer never left the image
    // between the clicks.
    EXPECT_EQ(kinds, (Lines{"0", "1"})) << "the run-time click listener is gone";
    EXPECT_EQ(configured, 2) << "the configured one stays";
}

TEST_F(EventSystemTest, HandlersMayDestroyWhatTheyAreCalledOn) {
    Image* a = MakeImage("a", canvas->sceneObject(), 0, 0, 100, 100);
    EventTrigger* trigger = a->sceneObject()->AddComponent<EventTrigger>();
    // The object, and the trigger that holds this very listener, are destroyed while the listener
    // is running. The release and click that follow must then cope with a pressed object that no
    // longer exists.
    trigger->entry(EventTrigger::Kind::Down).AddListener([&](PointerEventData&) {
        DestroyImmediate(a->sceneObject());
    });
    Press({50, 50});
    Release({50, 50});
    Click({50, 50});
    EXPECT_EQ(events->HitTest({50, 50}), nullptr);
}

TEST_F(EventSystemTest, ScreenCanvasScalesWithAReferenceResolution) {
    canvas->scaleMode = Canvas::ScaleMode::ScaleWithScreenSize;
    canvas->referenceResolution = {640, 360};
    canvas->matchWidthOrHeight = 0;
    // The new scale settings reach the canvas rectangle with the next frame, so rectSize is read
    // only after it.
    Frame();
    // A match value of 0 looks at the width alone: 1280 / 640 = 2. The canvas then measures 1280 /
    // 2 by 720 / 2 units.
    EXPECT_FLOAT_EQ(canvas->ScaleFor({1280, 720}), 2);
    EXPECT_EQ(canvas->rect()->rectSize(), (Vec2{640, 360}));
    // A 100-unit image at (10, 10) covers 20..220 screen pixels.
    Image* a = MakeImage("a", canvas->sceneObject(), 10, 10, 100, 100);
    EXPECT_EQ(events->HitTest({215, 215}), a->sceneObject());
    EXPECT_EQ(events->HitTest({225, 100}), nullptr);

    // Matching the height on a wider screen: 1440 / 720 = 2 whatever the width.
    canvas->matchWidthOrHeight = 1;
    // Only the height counts: 720 / 360 = 2, whereas the width would have given 2000 / 640 =
    // 3.125.
    EXPECT_FLOAT_EQ(canvas->ScaleFor({2000, 720}), 2);
    canvas->matchWidthOrHeight = 0.5f;
    // Halfway between the two is a geometric mean: the width gives 2, the height 1440 / 360 = 4,
    // and sqrt(2 * 4) is about 2.83. An arithmetic mean would give 3.
    EXPECT_FLOAT_EQ(canvas->ScaleFor({1280, 1440}), std::sqrt(2.0f) * 2);
}

}  // namespace
}  // namespace engine::testing
