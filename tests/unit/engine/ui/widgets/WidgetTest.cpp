#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../UiTestSupport.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/text/InlineText.h"
#include "engine/ui/text/TextLabel.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/InputField.h"
#include "engine/ui/widgets/Toggle.h"

namespace engine::testing {
namespace {

class WidgetTest : public UiTest {
  protected:
    template <class W>
    W* Widget(const std::string& name, SceneObject* parent, float x, float y, float w = 100,
              float h = 100) {
        Image* image = MakeImage(name, parent, x, y, w, h);
        return image->sceneObject()->AddComponent<W>();
    }
};

TEST_F(WidgetTest, InteractionGroupsDecideWhetherAButtonClicks) {
    SceneObject* panel = SceneObject::Create("panel", canvas->sceneObject());
    panel->AddComponent<LayoutRect>()->SetAnchorMax({1, 1});
    panel->GetComponent<LayoutRect>()->SetAnchorMin({0, 0});
    panel->GetComponent<LayoutRect>()->SetSizeDelta({0, 0});
    Button* button = Widget<Button>("button", panel, 0, 0);
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });

    Click({50, 50});
    EXPECT_EQ(clicks, 1);

    InteractionGroup* group = panel->AddComponent<InteractionGroup>();
    group->interactable = false;
    EXPECT_FALSE(button->IsInteractable());
    EXPECT_EQ(button->state(), Selectable::State::Disabled);
    Click({50, 50});
    EXPECT_EQ(clicks, 1) << "a non-interactable group above the button";

    // A group on the button that ignores the groups above it makes it usable again.
    InteractionGroup* own = button->sceneObject()->AddComponent<InteractionGroup>();
    own->ignoreParentGroups = true;
    Click({50, 50});
    EXPECT_EQ(clicks, 2);
    own->SetEnabled(false);

    group->interactable = true;
    button->SetInteractable(false);
    Click({50, 50});
    EXPECT_EQ(clicks, 2) << "the button's own flag";
}

TEST_F(WidgetTest, OverrideSortingAndBlockingDecideWhichOfTwoOverlappingButtonsClicks) {
    // Two panels, each a nested canvas holding a button over the same spot.
    Canvas* first = MakeCanvas("first", canvas->sceneObject());
    Canvas* second = MakeCanvas("second", canvas->sceneObject());
    for (Canvas* c : {first, second}) {
        c->rect()->SetSizeDelta({200, 200});
    }
    Button* a = Widget<Button>("a", first->sceneObject(), 50, 50);
    Button* b = Widget<Button>("b", second->sceneObject(), 50, 50);
    std::vector<std::string> clicked;
    a->onClick.AddListener([&] { clicked.push_back("a"); });
    b->onClick.AddListener([&] { clicked.push_back("b"); });
    const Vec2 spot{640, 360};  // the nested canvases sit at the screen's centre

    Click(spot);
    first->overrideSorting = true;
    first->sortingOrder = 10;
    Click(spot);
    second->sceneObject()->AddComponent<InteractionGroup>()->blocksHitTests = false;
    first->sortingOrder = -10;
    Click(spot);
    EXPECT_EQ(clicked, (std::vector<std::string>{"b", "a", "a"}))
        << "walk order, then the higher override order, then the only one that blocks";
}

TEST_F(WidgetTest, ColourTransitionFollowsHoverPressAndDisable) {
    Button* button = Widget<Button>("button", canvas->sceneObject(), 0, 0);
    Graphic* g = button->targetGraphic.Get();
    ASSERT_NE(g, nullptr) << "the graphic on the object is the default target";
    const Color own{0.5f, 1, 0.25f, 0};  // hidden by its own alpha
    g->SetColor(own);
    Move({50, 50});
    EXPECT_EQ(g->tint(), button->colors.highlighted);
    Press({50, 50});
    EXPECT_EQ(g->tint(), button->colors.pressed);
    Release({50, 50});
    EXPECT_EQ(g->tint(), button->colors.highlighted);
    Move({500, 500});
    EXPECT_EQ(g->tint(), button->colors.normal);
    button->SetInteractable(false);
    EXPECT_EQ(g->tint(), button->colors.disabled);
    // The transitions tint; the graphic keeps its own colour and stays hidden.
    EXPECT_EQ(g->color(), own);
    const Color d = button->colors.disabled;
    EXPECT_EQ(g->drawnColor(), (Color{0.5f * d.r, d.g, 0.25f * d.b, 0}));
}

TEST_F(WidgetTest, ALinkInAButtonTakesClicksOnItsCharactersOnly) {
    // A 200 x 100 button at (100, 100); a label over its top 40 pixels. At 14 px 'A' is 10
    // wide, so the link's characters span x 120..150 on the label's first line (y ~192).
    Button* button = Widget<Button>("button", canvas->sceneObject(), 100, 100, 200, 100);
    SceneObject* labelObject = SceneObject::Create("label", button->sceneObject());
    LayoutRect* r = labelObject->AddComponent<LayoutRect>();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetAnchoredPosition({0, 60});
    r->SetSizeDelta({200, 40});
    auto* label = labelObject->AddComponent<InlineText>();
    label->SetText("AA<a href=\"shop\">AAA</a>A");
    std::vector<std::string> events;
    button->onClick.AddListener([&] { events.push_back("button"); });
    Frame();

    Click({135, 192});
    EXPECT_EQ(events, std::vector<std::string>{"button"}) << "nobody listens to the link";

    label->AddLinkListener([&](const std::string& value, int) { events.push_back(value); });
    events.clear();
    struct Case {
        Vec2 press, release;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {{135, 192}, {135, 192}, {"shop"}},    // on the link
        {{105, 192}, {105, 192}, {"button"}},  // the label before the link
        {{135, 150}, {135, 150}, {"button"}},  // the button below the label
        {{135, 192}, {250, 150}, {}},          // pressed on the link, released on the button
        {{250, 150}, {135, 192}, {}},          // and the other way round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.press.x << "," << c.press.y << " -> " << c.release.x
                                          << "," << c.release.y);
        events.clear();
        Press(c.press);
        Move(c.release);  // no drag begins: nothing here handles dragging
        Release(c.release);
        EXPECT_EQ(events, c.events);
    }
    // The button still shows the press of a click on its link: pointer down is the button's.
    Press({135, 192});
    EXPECT_EQ(button->state(), Selectable::State::Pressed);
    Release({135, 192});
}

TEST_F(WidgetTest, AToggleGroupKeepsOneOn) {
    ToggleGroup* group =
        SceneObject::Create("group", canvas->sceneObject())->AddComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    std::vector<std::string> changes;
    for (int i = 0; i < 3; ++i) {
        Toggle* t = Widget<Toggle>("t" + std::to_string(i), canvas->sceneObject(), i * 200.0f, 0);
        t->SetGroup(group);
        t->onValueChanged.AddListener(
            [&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
        toggles.push_back(t);
    }
    Frame();  // the group's start turns the first one on
    EXPECT_TRUE(toggles[0]->isOn());

    Click({250, 50});
    EXPECT_EQ(group->ActiveToggles(), (std::vector<Toggle*>{toggles[1]}));
    Click({250, 50});
    EXPECT_TRUE(toggles[1]->isOn()) << "clicking the one that is on keeps it on";
    toggles[1]->SetIsOn(false);
    EXPECT_TRUE(toggles[1]->isOn());
    EXPECT_EQ(changes, (std::vector<std::string>{"0+", "0-", "1+"}));

    group->allowSwitchOff = true;
    Click({250, 50});
    EXPECT_FALSE(group->AnyOn());

    // A toggle that leaves the group no longer turns the others off.
    toggles[2]->SetGroup(nullptr);
    toggles[0]->SetIsOn(true);
    toggles[2]->SetIsOn(true);
    EXPECT_TRUE(toggles[0]->isOn());
    DestroyImmediate(toggles[0]->sceneObject());
    EXPECT_EQ(group->toggles().size(), 1u) << "a destroyed toggle leaves its group";
}

TEST_F(WidgetTest, InputFieldTakesTypedTextUpToItsLimitAndEndsTheEdit) {
    InputField* field = Widget<InputField>("field", canvas->sceneObject(), 0, 0, 300, 40);
    field->characterLimit = 4;
    TextLabel* label = SceneObject::Create("text", field->sceneObject())->AddComponent<TextLabel>();
    field->textComponent = Ref<TextLabel>(label);
    std::vector<std::string> values, ends;
    field->onValueChanged.AddListener([&](const std::string& t) { values.push_back(t); });
    field->onEndEdit.AddListener([&](const std::string& t) { ends.push_back(t); });

    Input::TypeText("ignored");  // not focused yet
    Frame();
    Click({10, 10});
    EXPECT_TRUE(field->isFocused());
    Input::TypeText("你好");
    Frame();
    Input::TypeText("世界和平");
    Frame();
    EXPECT_EQ(field->text(), "你好世界") << "four characters, not four bytes";
    EXPECT_EQ(label->text(), "你好世界") << "the label shows the text";
    Input::PressKey("backspace");
    Frame();
    Input::ReleaseKey("backspace");
    Input::PressKey("return");
    Frame();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(values, (std::vector<std::string>{"你好", "你好世界", "你好世"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"你好世"}));

    // Clicking elsewhere also ends an edit.
    Input::ReleaseKey("return");
    Click({10, 10});
    Input::TypeText("!");
    Frame();
    Click({600, 600});
    EXPECT_EQ(ends.back(), "你好世!");
    EXPECT_EQ(ends.size(), 2u);

    // Text that is not UTF-8 is cut at its first bad byte.
    field->characterLimit = 0;
    field->SetText("ok\xff\xfe");
    EXPECT_EQ(field->text(), "ok");
}

}  // namespace
}  // namespace engine::testing
