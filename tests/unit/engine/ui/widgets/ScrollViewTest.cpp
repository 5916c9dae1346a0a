/*
 * Drives a vertical scroll view with simulated pointer and wheel input and checks where its
 * content ends up. The fixture builds one viewport and its content before each test, and the cases
 * read the result through y(), the content's anchored height. Since the content is 1000 tall and
 * the viewport 200, y runs from -800 with the top showing to 0 with the bottom showing, and the
 * normalised position is -y / 800. The cases set the movement type or inertia they depend on
 * before they send input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../UiTestSupport.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/events/EventTrigger.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/ScrollView.h"

namespace engine::testing {
namespace {

// A 200 x 200 viewport at (100, 100) of the screen, masked, scrolling a 200 x 1000
// content whose top starts at the viewport's top (normalised vertical position 1).
class ScrollViewTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Image* viewport = MakeImage("viewport", canvas->sceneObject(), 100, 100, 200, 200);
        viewport->sceneObject()->AddComponent<RectMask>();
        content = MakeImage("content", viewport->sceneObject(), 0, -800, 200, 1000)->rect();
        scroll = viewport->sceneObject()->AddComponent<ScrollView>();
        scroll->content = Ref<LayoutRect>(content);
        scroll->horizontal = false;
        // The trigger shares the object with the scroll view, so both handle the same drag and the
        // counters show how often it began and ended.
        trigger = viewport->sceneObject()->AddComponent<EventTrigger>();
        trigger->entry(EventTrigger::Kind::BeginDrag).AddListener([this](PointerEventData&) {
            ++begins;
        });
        trigger->entry(EventTrigger::Kind::EndDrag).AddListener([this](PointerEventData&) {
            ++ends;
        });
    }
    float y() const { return content->anchoredPosition().y; }

    LayoutRect* content = nullptr;
    ScrollView* scroll = nullptr;
    EventTrigger* trigger = nullptr;
    int begins = 0, ends = 0;
};

TEST_F(ScrollViewTest, ADragMovesTheContentAndBeginsAndEndsOnce) {
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);
    scroll->inertia = false;
    // The pointer rises 100 px, so y goes from -800 to -700, and 700 of the 800 px range is the
    // 7/8 expected below.
    Drag({200, 150}, {200, 250}, 5);
    EXPECT_FLOAT_EQ(y(), -700) << "the content follows the pointer";
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 7.0f / 8, 1e-5);
    Frames(30);
    EXPECT_FLOAT_EQ(y(), -700) << "without inertia it stays";

    // A drag that starts on a button inside the content scrolls and does not click.
    Button* button = MakeImage("b", content->sceneObject(), 0, 750, 200, 50)
                         ->sceneObject()
                         ->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    // With y at -700 the button covers screen y 150 to 200, and 40 px later it covers 190 to 240.
    // Both ends of the drag lie on the button, so it is the drag, not a release elsewhere, that
    // suppresses the click.
    Drag({200, 160}, {200, 200}, 4);
    EXPECT_FLOAT_EQ(y(), -660);
    EXPECT_EQ(clicks, 0);
    Click({200, 200});
    EXPECT_EQ(clicks, 1) << "a still press clicks it";
}

TEST_F(ScrollViewTest, MovementTypesAtTheEdges) {
    scroll->inertia = false;
    // Dragging 100 px down past the top edge.
    scroll->movementType = ScrollView::MovementType::Clamped;
    Drag({200, 250}, {200, 150}, 4);
    EXPECT_FLOAT_EQ(y(), -800) << "clamped: stays at the edge";

    scroll->movementType = ScrollView::MovementType::Unrestricted;
    Drag({200, 250}, {200, 150}, 4);
    EXPECT_FLOAT_EQ(y(), -900) << "unrestricted: follows";
    // Puts the content back at the top edge, because the unrestricted drag left it 100 px past it.
    content->SetAnchoredPosition({0, -800});

    scroll->movementType = ScrollView::MovementType::Elastic;
    // The steps are sent one by one instead of through Drag so that the position can be read while
    // the pointer is still down, before the content springs back.
    Press({200, 250});
    for (int i = 1; i <= 4; ++i) {
        Move({200, 250 - 25.0f * i});
    }
    const float stretched = y();
    EXPECT_LT(stretched, -800) << "elastic: follows part way";
    EXPECT_GT(stretched, -900);
    Release({200, 150});
    Frames(60);
    EXPECT_NEAR(y(), -800, 0.01) << "and springs back once released";
}

TEST_F(ScrollViewTest, InertiaCarriesAReleasedContentAndSlowsDown) {
    scroll->movementType = ScrollView::MovementType::Clamped;
    // 180 px of drag bring y to about -620, which leaves the content room to coast before it meets
    // the clamp at 0.
    Drag({200, 110}, {200, 290}, 6);  // 30 px per frame
    const float released = y();
    Frame();
    const float first = y() - released;
    EXPECT_GT(first, 0) << "it keeps moving";
    float last = y();
    float step = first;
    for (int i = 0; i < 10; ++i) {
        Frame();
        // The small tolerance absorbs float rounding. A step of 0 passes too, so coming to rest
        // early is allowed.
        EXPECT_LE(y() - last, step + 1e-3) << "slower each frame";
        step = y() - last;
        last = y();
    }
    Frames(600);
    EXPECT_EQ(scroll->velocity(), (Vec2{})) << "it comes to rest";
    EXPECT_LE(y(), 0) << "within the clamp";
}

TEST_F(ScrollViewTest, NormalizedPositionAndWheel) {
    Vec2 seen;
    scroll->onValueChanged.AddListener([&](Vec2 p) { seen = p; });
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_FLOAT_EQ(y(), 0) << "0 shows the content's bottom";
    // No frame has run since the position was set, so the listener must have been told during that
    // call.
    EXPECT_FLOAT_EQ(seen.y, 0);
    scroll->SetVerticalNormalizedPosition(0.5f);
    EXPECT_FLOAT_EQ(y(), -400);

    scroll->movementType = ScrollView::MovementType::Clamped;
    scroll->scrollSensitivity = 10;
    // A wheel step of 3 times the sensitivity of 10 moves 30 px, from -400 to -430. The later 100
    // times 10 would reach -1430 and stops at -800.
    Input::Scroll({200, 200}, {0, 3});
    Frame();
    EXPECT_FLOAT_EQ(y(), -430) << "wheel up goes towards the top";
    Input::Scroll({200, 200}, {0, 100});
    Frame();
    EXPECT_FLOAT_EQ(y(), -800) << "clamped at the top";

    // Content smaller than the viewport rests where its pivot puts it.
    content->SetSizeDelta({200, 100});
    content->SetAnchoredPosition({0, 50});
    // The content is now 100 px shorter than the viewport, so -y / 800 no longer applies; at y 50
    // the position reads 0.
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);
}

}  // namespace
}  // namespace engine::testing
