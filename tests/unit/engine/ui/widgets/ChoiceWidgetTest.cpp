/*
 * Drives a slider and a dropdown with simulated pointer input and checks their values, their
 * visuals and the changes they report. Each press, move or release runs one frame, so a widget has
 * handled the event by the time the next line reads it. Listeners are attached after the initial
 * setup, so the recorded lists hold just the later changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../UiTestSupport.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/widgets/Dropdown.h"
#include "engine/ui/widgets/Slider.h"

namespace engine::testing {
namespace {

class ChoiceWidgetTest : public UiTest {};

TEST_F(ChoiceWidgetTest, SliderFollowsPressAndDragAndMovesItsFillAndHandle) {
    Image* bar = MakeImage("bar", canvas->sceneObject(), 100, 100, 200, 20);
    Slider* slider = bar->sceneObject()->AddComponent<Slider>();
    // The fill starts with no size of its own; the slider shows its value by moving the fill's
    // anchors.
    LayoutRect* fill = MakeImage("fill", bar->sceneObject(), 0, 0, 0, 0)->rect();
    slider->fillRect = Ref<LayoutRect>(fill);
    slider->SetRange(0, 10);
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });

    Press({150, 110});  // a quarter along
    // The bar runs from x = 100 to 300, so 150 is 0.25 of the way and gives 2.5 in the range 0 to
    // 10.
    EXPECT_FLOAT_EQ(slider->value(), 2.5f);
    EXPECT_EQ(fill->anchorMax().x, 0.25f);
    Move({250, 110});
    Move({400, 110});  // past the end: clamped
    Release({400, 110});
    EXPECT_FLOAT_EQ(slider->value(), 10);
    // Releasing at the point of the last move reports nothing more, so there are three entries.
    EXPECT_EQ(values, (std::vector<float>{2.5f, 7.5f, 10}));

    slider->SetWholeNumbers(true);
    slider->SetValue(3.4f);
    EXPECT_FLOAT_EQ(slider->value(), 3);
    slider->direction = Slider::Direction::RightToLeft;
    Click({150, 110});
    EXPECT_FLOAT_EQ(slider->value(), 8) << "7.5 rounded, measured from the right";
    // From right to left the fill hangs on the right edge: a value of 8 in 10 puts its left anchor
    // at 1 - 0.8.
    EXPECT_FLOAT_EQ(fill->anchorMin().x, 0.2f);
    slider->SetInteractable(false);
    Click({290, 110});
    EXPECT_FLOAT_EQ(slider->value(), 8) << "not while non-interactable";
}

TEST_F(ChoiceWidgetTest, DropdownOpensItsListAboveEverythingAndPicksAnOption) {
    Image* box = MakeImage("box", canvas->sceneObject(), 100, 500, 200, 30);
    Dropdown* dropdown = box->sceneObject()->AddComponent<Dropdown>();
    TextLabel* caption =
        SceneObject::Create("caption", box->sceneObject())->AddComponent<TextLabel>();
    dropdown->captionText = Ref<TextLabel>(caption);
    dropdown->AddOptions({});
    EXPECT_EQ(dropdown->value(), -1) << "no options, nothing chosen";
    dropdown->AddOptions({"red", "green", "blue"});
    // The first real options select index 0, and the caption follows.
    EXPECT_EQ(dropdown->value(), 0);
    EXPECT_EQ(caption->text(), "red");
    std::vector<int> changes;
    dropdown->onValueChanged.AddListener([&](int v) { changes.push_back(v); });
    // Something drawn later at the spot where the list opens.
    Image* cover = MakeImage("cover", canvas->sceneObject(), 100, 400, 200, 100);

    Click({200, 515});
    ASSERT_TRUE(dropdown->isExpanded());
    // Rows are 30 high and hang from the box's lower edge at 500, so 455 falls in the second row,
    // inside the cover's 400 to 500 as well.
    SceneObject* hit = events->HitTest({200, 455});
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == dropdown->ItemObject(1) || hit->parent() == dropdown->ItemObject(1))
        << "the list's own canvas draws above the cover (the row or its label is hit)";
    Click({200, 455});  // the second row: 500 - 30 .. 500 - 60
    EXPECT_FALSE(dropdown->isExpanded());
    EXPECT_EQ(dropdown->value(), 1);
    EXPECT_EQ(caption->text(), "green");

    Click({200, 515});
    Click({900, 100});  // the blocker closes it without a choice
    EXPECT_FALSE(dropdown->isExpanded());
    // A frame passes before the hit test, so the closed list has time to leave the scene.
    Frame();
    EXPECT_EQ(events->HitTest({200, 455}), cover->sceneObject()) << "the list is gone";
    dropdown->SetValue(99);
    // An index past the end is clamped to the last option.
    EXPECT_EQ(dropdown->value(), 2);
    // A pick and a call to SetValue both notify; closing through the blocker does not.
    EXPECT_EQ(changes, (std::vector<int>{1, 2}));
    dropdown->ClearOptions();
    EXPECT_EQ(caption->text(), "");
}

}  // namespace
}  // namespace engine::testing
