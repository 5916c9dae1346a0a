/*
 * Builds widget trees from JSON templates and checks that references written as object names
 * become live links between components. Build parses the text and instantiates it under the test
 * canvas; the cases then look up children by name and compare pointers, rectangles or recorded
 * calls. Links are followed in a fresh build, in a copy made with InstantiateCopy, and where the
 * named object lacks the wanted component. Calls are observed through message handlers registered
 * on the target objects once the tree exists, so a handler has to be in place before the click or
 * Invoke that should reach it.
 */
#include <gtest/gtest.h>

#include <string>

#include "../UiTestSupport.h"
#include "engine/assets/Instantiate.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/log/Log.h"
#include "engine/ui/events/EventTrigger.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/ScrollView.h"
#include "engine/ui/widgets/Toggle.h"

namespace engine::testing {
namespace {

class TemplateWidgetTest : public UiTest {
  protected:
    // Returns the root of the new tree, or null when the text does not parse. A parse failure is
    // reported with the parser's message through EXPECT, since ASSERT cannot be used in a function
    // that returns a value; callers therefore check for null before they use the result.
    SceneObject* Build(const std::string& json) {
        std::string error;
        auto t =
            ObjectTemplate::Parse(json, "prefabs/ui/panel.prefab", "prefabs/ui.kelbund", error);
        EXPECT_NE(t, nullptr) << error;
        return t != nullptr ? Instantiate(*t, canvas->sceneObject()) : nullptr;
    }
};

// Widgets name graphics, groups and rectangles on objects of the same template, also on
// objects whose components come later in the template; listeners set up there call a
// named method on a target object.
TEST_F(TemplateWidgetTest, WidgetsLinkToLaterObjectsAndKeepConfiguredListeners) {
    // The links here point forward: the button names Look and Sink, the toggle names G and the
    // view names its own child, and each of these objects stands later in the text than the link
    // to it.
    SceneObject* panel = Build(R"({
      "name": "Panel",
      "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [400, 400]},
      "components": [
        {"type": "Button", "fields": {
          "targetGraphic": {"$object": "Look"},
          "onClick": [{"target": {"$object": "Sink"}, "method": "OnOk", "argument": "ok"}]}},
        {"type": "Image", "fields": {"type": "Sliced", "color": [1, 0, 0]}}
      ],
      "children": [
        {"name": "Look", "rect": {"size": [10, 10]}, "components": [{"type": "Image"}]},
        {"name": "Sink"},
        {"name": "T", "rect": {"size": [10, 10]},
         "components": [{"type": "Image"}, {"type": "Toggle", "fields": {"group": {"$object": "G"}, "isOn": true}}]},
        {"name": "G", "components": [{"type": "ToggleGroup"}]},
        {"name": "View", "rect": {"size": [100, 100]}, "components": [
          {"type": "ScrollView", "fields": {"content": {"$object": "View/Content"}, "movementType": "Clamped"}}],
         "children": [{"name": "Content", "rect": {"size": [100, 300]}}]}
      ]
    })");
    ASSERT_NE(panel, nullptr);
    auto* button = panel->GetComponent<Button>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->targetGraphic.Get(), panel->FindChild("Look")->GetComponent<Graphic>());
    EXPECT_EQ(panel->GetComponent<Image>()->type, Image::Type::Sliced);
    // The template gives three colour components, and the missing alpha becomes 1.
    EXPECT_EQ(panel->GetComponent<Image>()->color(), (Color{1, 0, 0, 1}));
    auto* toggle = panel->FindChild("T")->GetComponent<Toggle>();
    EXPECT_EQ(toggle->group(), panel->FindChild("G")->GetComponent<ToggleGroup>());
    auto* scroll = panel->FindChild("View")->GetComponent<ScrollView>();
    // The template names this object by its path from the panel, View/Content, even though the
    // link is written on View itself.
    EXPECT_EQ(scroll->content.Get(), panel->FindChild("View/Content")->transform());
    EXPECT_EQ(scroll->movementType, ScrollView::MovementType::Clamped);

    std::vector<std::string> got;
    // The handler sits on the sink's transform although the listener names only the object, so the
    // message has to reach the object's components. It is registered after the build, which means
    // the method name is matched when the click happens.
    Component* sink = panel->FindChild("Sink")->transform();
    sink->RegisterMessageHandler(
        "OnOk", [&](const std::optional<std::string>& arg) { got.push_back(arg.value_or("-")); });
    button->onClick.AddListener([&] { got.push_back("run-time"); });
    // Away from the children, which sit at the panel's centre.
    Click({350, 350});
    // Clears only the listeners added in code. The first click records ok and run-time, and the
    // second still records ok from the template.
    button->onClick.RemoveAllListeners();
    Click({350, 350});
    EXPECT_EQ(got, (std::vector<std::string>{"ok", "run-time", "ok"}));
}

// A rectangle that gives anchors but no "position" sits at anchored position zero under
// those anchors, whatever the parent's size and pivot.
TEST_F(TemplateWidgetTest, RectanglesWithoutAPositionSitAtTheirAnchors) {
    SceneObject* panel = Build(R"({
      "name": "Panel",
      "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [400, 300]},
      "children": [
        {"name": "Content", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 1], "pivot": [0, 0.5],
                                     "size": [2000, 0]}},
        {"name": "Placed", "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1], "position": [-5, -7],
                                    "size": [10, 10]}}
      ]
    })");
    ASSERT_NE(panel, nullptr);
    // The cast yields null if the object got a plain transform instead of a LayoutRect, which the
    // assertions below catch.
    auto* content = dynamic_cast<LayoutRect*>(panel->FindChild("Content")->transform());
    auto* placed = dynamic_cast<LayoutRect*>(panel->FindChild("Placed")->transform());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(content->anchoredPosition(), (Vec2{0, 0}));
    // Content stretches between anchor heights 0 and 1 with a size of 0 added, so it is 300 high
    // and its pivot at half height lies at local y 150.
    EXPECT_EQ(content->localPosition(), (Vec3{0, 150, 0}));
    EXPECT_EQ(placed->anchoredPosition(), (Vec2{-5, -7}));
    // The anchor is the panel's top right corner at (400, 300), and the offset (-5, -7) puts the
    // pivot at (395, 293).
    EXPECT_EQ(placed->localPosition(), (Vec3{395, 293, 0}));
}

// A copy of a live tree links inside itself where the original linked inside the tree,
// and to the same objects where the original linked outside it.
TEST_F(TemplateWidgetTest, ACopyRemapsLinksInsideTheTreeAndKeepsLinksOutsideIt) {
    SceneObject* panel = Build(R"({
      "name": "Panel",
      "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [400, 400]},
      "components": [
        {"type": "Button", "fields": {
          "targetGraphic": {"$object": "Look"},
          "onClick": [{"target": {"$object": "Sink"}, "method": "OnOk", "argument": "ok"}]}},
        {"type": "Image"}
      ],
      "children": [
        {"name": "Look", "rect": {"size": [10, 10]}, "components": [{"type": "Image"}]},
        {"name": "Sink"},
        {"name": "T", "rect": {"size": [10, 10]},
         "components": [{"type": "Image"}, {"type": "Toggle", "fields": {"group": {"$object": "G"}}}]},
        {"name": "Out", "rect": {"size": [10, 10]},
         "components": [{"type": "Image"}, {"type": "Toggle"}, {"type": "EventTrigger", "fields": {
           "entries": {"Click": [{"target": {"$object": "Sink"}, "method": "OnOk"}]}}}]},
        {"name": "G", "components": [{"type": "ToggleGroup"}]},
        {"name": "View", "rect": {"size": [100, 100]}, "components": [
          {"type": "ScrollView", "fields": {"content": {"$object": "View/Content"}}}],
         "children": [{"name": "Content", "rect": {"size": [100, 300]}}]}
      ]
    })");
    ASSERT_NE(panel, nullptr);
    // Links from the tree to objects outside it.
    Image* outsideImage = MakeImage("outside image", canvas->sceneObject(), 500, 0, 10, 10);
    // The group has no parent and lies outside the panel, so copying the panel must not duplicate
    // it. allowSwitchOff lets it hold toggles that are all off.
    auto* outsideGroup = SceneObject::Create("outside group")->AddComponent<ToggleGroup>();
    outsideGroup->allowSwitchOff = true;
    auto* outToggle = panel->FindChild("Out")->GetComponent<Toggle>();
    outToggle->SetGroup(outsideGroup);
    outToggle->targetGraphic = Ref<Graphic>(outsideImage);
    SceneObject* outsideSink = SceneObject::Create("outside sink");
    // Adds a second configured entry beside the one from the template, so that one button holds
    // both a link into the tree and a link out of it.
    panel->GetComponent<Button>()->onClick.configured().push_back(
        {Ref<SceneObject>(outsideSink), "OnOk", std::string("outside")});
    // Gives the original a run-time listener, so that the copy's count of 0 further down shows it
    // was left behind.
    panel->GetComponent<Button>()->onClick.AddListener([] {});

    SceneObject* copy = InstantiateCopy(*panel, canvas->sceneObject());
    ASSERT_NE(copy, nullptr);
    auto* button = copy->GetComponent<Button>();
    EXPECT_EQ(button->targetGraphic.Get(), copy->FindChild("Look")->GetComponent<Graphic>());
    auto* toggle = copy->FindChild("T")->GetComponent<Toggle>();
    auto* group = copy->FindChild("G")->GetComponent<ToggleGroup>();
    EXPECT_EQ(toggle->group(), group);
    // The copied group lists exactly the copied toggle: the copy joined its own group and the
    // original toggle did not end up in it.
    EXPECT_EQ(group->toggles(), std::vector<Toggle*>{toggle});
    auto* scroll = copy->FindChild("View")->GetComponent<ScrollView>();
    EXPECT_EQ(scroll->content.Get(), copy->FindChild("View/Content")->transform());

    auto* copiedOut = copy->FindChild("Out")->GetComponent<Toggle>();
    EXPECT_EQ(copiedOut->group(), outsideGroup);
    // The original toggle and its copy are both members, so the copy has really joined the outside
    // group and does not merely point to it.
    EXPECT_EQ(outsideGroup->toggles().size(), 2u);
    EXPECT_EQ(copiedOut->targetGraphic.Get(), outsideImage);

    // Configured listeners call the copies of their targets (or the same target outside);
    // run-time listeners stay with the original.
    std::vector<std::string> got;
    // Each handler keeps its own copy of who because it outlives this call, and shares got by
    // reference so that calls from all the sinks land in one list in order.
    auto listen = [&got](SceneObject* sink, std::string who) {
        sink->transform()->RegisterMessageHandler(
            "OnOk", [&got, who](const std::optional<std::string>& arg) {
                got.push_back(who + ":" + arg.value_or("-"));
            });
    };
    // The original's sink listens too, so a link that was not remapped would show up as an entry
    // starting with original.
    listen(panel->FindChild("Sink"), "original");
    listen(copy->FindChild("Sink"), "copy");
    listen(outsideSink, "outside");
    // listenerCount leaves configured entries out: it is 0 although the Invoke below runs two of
    // them.
    EXPECT_EQ(button->onClick.listenerCount(), 0u);
    button->onClick.Invoke();
    PointerEventData data;
    // The handler is called directly, so no pointer position or hit test is involved. The Click
    // listener has no argument in the template, so the sink receives none and records a dash.
    copy->FindChild("Out")->GetComponent<EventTrigger>()->OnPointerClick(data);
    EXPECT_EQ(got, (std::vector<std::string>{"copy:ok", "outside:outside", "copy:-"}));

    // The original is untouched.
    EXPECT_EQ(panel->GetComponent<Button>()->targetGraphic.Get(),
              panel->FindChild("Look")->GetComponent<Graphic>());
    EXPECT_EQ(panel->FindChild("T")->GetComponent<Toggle>()->group(),
              panel->FindChild("G")->GetComponent<ToggleGroup>());
}

// Values of the wrong shape refuse the template when it loads (see the malformed-asset
// corpus); a link to an object that lacks the component is only known when it is built.
TEST_F(TemplateWidgetTest, ALinkToAnObjectWithoutTheComponentIsLogged) {
    std::vector<std::string> warnings;
    // The sink is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the vector through out.
    log::SetSink([](log::Level, std::string_view text,
                    void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(text); },
                 &warnings);
    // The build has to happen while the sink is installed, because the warning is raised during
    // this call.
    SceneObject* o = Build(R"({"name": "P", "components": [
        {"type": "Button", "fields": {"targetGraphic": {"$object": "Plain"}}},
        {"type": "Image"}],
      "children": [{"name": "Plain"}]})");
    // Removed before the assertion below can leave the test early, so that the logger does not
    // keep a pointer to the local vector.
    log::SetSink(nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    // Looks for a part of a line, so whatever else the logger writes around the message does not
    // matter.
    auto has = [&](const std::string& part) {
        for (const std::string& w : warnings) {
            if (w.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("Button.targetGraphic: the object 'Plain' has no graphic"));
    EXPECT_EQ(o->GetComponent<Button>()->targetGraphic.Get(), o->GetComponent<Image>())
        << "the button falls back to its own graphic";
}

}  // namespace
}  // namespace engine::testing
