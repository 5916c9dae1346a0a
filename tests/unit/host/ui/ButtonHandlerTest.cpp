// Handing a pointer event on to what lies under the object that took it: only the first
// other object under the pointer is tried, its own handlers only (no search up its
// parents), and nothing further when that object does not handle the event.
#include <string>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "host/ui/ButtonHandler.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

using namespace engine;

// An overlay that takes presses and passes each one on beneath itself.
class PassThrough : public Component, public PointerDownHandler {
    CORVANE_COMPONENT("TestPassThrough")

  public:
    void OnPointerDown(PointerEventData& e) override {
        ++presses;
        ButtonHandler::PassEvent(e, &PointerDownHandler::OnPointerDown);
    }
    int presses = 0;
};

[[maybe_unused]] const bool kRegistered = ComponentRegistry::Register<PassThrough>();

class ButtonHandlerTest : public engine::testing::UiTest {
  protected:
    // Records each down relayed by the object's handler as "name@x,y".
    void Listen(SceneObject* o) {
        ButtonHandler::Get(o)->onDown.Assign([this, name = o->name()](Vec2 at) {
            got.push_back(name + "@" + std::to_string(static_cast<int>(at.x)) + "," +
                          std::to_string(static_cast<int>(at.y)));
        });
    }

    std::vector<std::string> got;
};

TEST_F(ButtonHandlerTest, PassEventReachesOnlyTheFirstOtherObjectUnderThePointer) {
    SceneObject* c = canvas->sceneObject();
    Image* bottom = MakeImage("Bottom", c, 0, 0, 400, 400);
    SceneObject* group = SceneObject::Create("Group", c);
    LayoutRect* area = group->AddComponent<LayoutRect>();  // covers the canvas
    area->SetAnchorMin({0, 0});
    area->SetAnchorMax({1, 1});
    area->SetSizeDelta({0, 0});
    Image* middle = MakeImage("Middle", group, 0, 0, 300, 300);
    Image* top = MakeImage("Top", c, 0, 0, 200, 200);
    auto* overlay = top->sceneObject()->AddComponent<PassThrough>();
    Listen(bottom->sceneObject());
    Listen(group);  // a parent of the next object: not searched
    Listen(middle->sceneObject());
    Frame();

    Press({50, 60});
    EXPECT_EQ(overlay->presses, 1);
    EXPECT_EQ(got, (std::vector<std::string>{"Middle@50,60"}));

    // The next object under the pointer takes no presses itself: the event stops there.
    got.clear();
    Release({50, 60});
    DestroyImmediate(middle->sceneObject()->GetComponent<ButtonHandler>());
    Press({50, 60});
    EXPECT_EQ(overlay->presses, 2);
    EXPECT_TRUE(got.empty());
}

TEST_F(ButtonHandlerTest, PassEventSkipsTheObjectTheEventHitNotTheTopmost) {
    Image* lower = MakeImage("Lower", canvas->sceneObject(), 0, 0, 400, 400);
    Image* upper = MakeImage("Upper", canvas->sceneObject(), 0, 0, 400, 400);
    Listen(lower->sceneObject());
    Listen(upper->sceneObject());
    Frame();

    PointerEventData e;
    e.position = {10, 10};
    e.hit = Ref<SceneObject>(lower->sceneObject());
    ButtonHandler::PassEvent(e, &PointerDownHandler::OnPointerDown);
    EXPECT_EQ(got, (std::vector<std::string>{"Upper@10,10"}));

    // Without an event system there is nothing to hit-test with.
    got.clear();
    DestroyImmediate(events->sceneObject());
    e.hit = Ref<SceneObject>(upper->sceneObject());
    ButtonHandler::PassEvent(e, &PointerDownHandler::OnPointerDown);
    EXPECT_TRUE(got.empty());
}

}  // namespace
