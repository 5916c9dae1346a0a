/*
 * Exercises small host components and checks the state they leave: random tips, a spinning object,
 * an object kept across scenes, named numbers and animation events passed to Lua, and a wheel of
 * items turned and dimmed by depth. Each test starts from a reset Application and builds its own
 * objects. For the Lua cases, Recorder installs a script function that logs its arguments in the
 * global got, and Got reads that log back for comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "binding/core/LuaState.h"
#include "binding/core/Stack.h"
#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Renderers.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/text/TextLabel.h"
#include "host/ui/SmallWidgets.h"

namespace {

using namespace engine;
using namespace Corvane;

class SmallWidgetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Application::Reset();
        lua.OpenLibs();
    }
    void TearDown() override { Application::Reset(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Application::Instance().RunFrame();
        }
    }
    // A script function that appends its arguments, joined by ",", to the global `got`.
    binding::LuaFunction Recorder() {
        // got is emptied on each call, so a test that calls Recorder again loses the earlier
        // records. The "#" form of select counts nil arguments too.
        lua.DoString(R"(got = {}
            recorder = function(...)
              local parts = {}
              for i = 1, select("#", ...) do parts[i] = tostring(select(i, ...)) end
              got[#got + 1] = table.concat(parts, ",")
            end)");
        lua_getglobal(lua.L(), "recorder");
        binding::LuaFunction fn(lua.L(), -1);
        lua_pop(lua.L(), 1);
        return fn;
    }
    std::vector<std::string> Got() {
        std::vector<std::string> out;
        lua_getglobal(lua.L(), "got");
        // Each string is copied and popped before the next read, which keeps the table at index
        // -1; the last pop leaves the stack as it was found.
        for (int i = 1; i <= static_cast<int>(lua_objlen(lua.L(), -1)); ++i) {
            lua_rawgeti(lua.L(), -1, i);
            out.emplace_back(lua_tostring(lua.L(), -1));
            lua_pop(lua.L(), 1);
        }
        lua_pop(lua.L(), 1);
        return out;
    }

    // GoogleTest calls TearDown before it destroys members, so the state still exists while
    // Application::Reset runs, which matters to components holding a LuaFunction.
    binding::LuaState lua;
};

TEST_F(SmallWidgetsTest, ShowTipsPicksARandomTipEveryInterval) {
    SceneObject* o = SceneObject::Create("tips");
    o->AddComponent<LayoutRect>();
    auto* label = o->AddComponent<TextLabel>();
    auto* tips = o->AddComponent<ShowTips>();
    tips->m_text = Ref<TextLabel>(label);
    tips->m_tips = {"a", "b", "c", "d"};
    tips->interval = 0.5f;

    // The same stream of draws, replayed: one at start, one after each half second.
    Random::Seed(11);
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(tips->m_tips[static_cast<std::size_t>(Random::Range(0, 4))]);
    }
    // Seeding again gives the component the same sequence, so the test holds only if it draws once
    // per tip, with nothing else drawing in between.
    Random::Seed(11);
    std::vector<std::string> shown;
    for (int frame = 1; frame <= 75; ++frame) {
        Frames(1);
        // At 60 frames a second a tip lasts 30 frames, so these samples fall at 0.25, 0.75 and
        // 1.25 s, well away from the changes.
        if (frame == 15 || frame == 45 || frame == 75) {  // inside each half second
            shown.push_back(label->text());
        }
    }
    EXPECT_EQ(shown, expected);

    // Without tips nothing runs.
    auto* idle = SceneObject::Create("idle")->AddComponent<ShowTips>();
    Frames(1);
    EXPECT_EQ(idle->runningRoutineCount(), 0u);
}

TEST_F(SmallWidgetsTest, RotateSpinsAtOneHundredDegreesASecond) {
    SceneObject* o = SceneObject::Create("spinner");
    o->transform()->SetEulerAngles({10, 20, 30});
    o->AddComponent<Rotate>();
    Frames(61);  // the start frame, then one second of 1/60 s frames
    const Vec3 e = o->GetComponent<Rotate>()->angle;
    EXPECT_NEAR(e.x, 10, 1e-3);
    // The start frame turns too, so 61 frames add 101.67 degrees and y ends near 121.67.
    EXPECT_NEAR(e.y, 20 + 100 * 61 / 60.0, 1e-2);
    EXPECT_NEAR(e.z, 30, 1e-3);
    EXPECT_NEAR(o->transform()->eulerAngles().x, 10, 1e-2);
}

TEST_F(SmallWidgetsTest, DontDestroyKeepsItsObjectAcrossScenes) {
    SceneObject* o = SceneObject::Create("keeper");
    o->AddComponent<DontDestroy>();
    EXPECT_FALSE(o->scene()->isPersistent());
    Frames(1);
    EXPECT_TRUE(o->scene()->isPersistent());
}

TEST_F(SmallWidgetsTest, ConfForLuaReportsChangesAndRefusesDuplicates) {
    SceneObject* o = SceneObject::Create("conf");
    ConfForLua* first = ConfForLua::BindConf(o, Recorder());
    ConfForLua* second = ConfForLua::BindConf(o, binding::LuaFunction());
    EXPECT_NE(first, second);  // a further component on the same object

    first->AddDoubleValue("speed", 1.5);
    // The refused add leaves the old 1.5. A successful add is not reported either, as Got holds no
    // line for it.
    EXPECT_THROW(first->AddDoubleValue("speed", 9), std::invalid_argument);
    EXPECT_EQ(first->m_varlist.at("speed"), 1.5);
    first->ChangeValue("jump", 2);  // a new name is added and reported
    first->ChangeValue("speed", 3);
    second->ChangeValue("x", 1);  // no function: stored only
    // std::map orders by name, so jump comes first although speed was added earlier; Got follows
    // the order of the calls.
    EXPECT_EQ(first->m_varlist, (std::map<std::string, double>{{"jump", 2}, {"speed", 3}}));
    EXPECT_EQ(Got(), (std::vector<std::string>{"jump,2", "speed,3"}));
}

TEST_F(SmallWidgetsTest, AnimationEventsReachTheScriptByName) {
    SceneObject* o = SceneObject::Create("animated");
    auto* handler = o->AddComponent<AniEventHandler>();
    o->SendNamedMessage("AniEventCallBack", "3");  // before a function is set: dropped
    // This frame passes before a function is registered, so the 3 cannot turn up in the record
    // later.
    Frames(1);
    handler->RegCallback(Recorder());
    o->SendNamedMessage("AniEventCallBack", "7");
    o->SendNamedMessage("AniEventCallBack", "seven");  // not a number: warned, dropped
    Frames(1);
    handler->AniEventCallBack(-2);
    EXPECT_EQ(Got(), (std::vector<std::string>{"7", "-2"}));
}

}  // namespace

namespace {

// Six items on a circle of radius 3 about the wheel's centre, item k at 60k degrees, item
// 0 in front (nearest the viewer, at z = -3). Each item has a sprite and, below it, an
// inactive one.
// A copy of a chooser together with its wheel turns the copied wheel.
TEST_F(SmallWidgetsTest, ACopiedGameChooseRotationTurnsItsCopiedWheel) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* wheel = SceneObject::Create("wheel", root);
    SceneObject::Create("item0", wheel);
    SceneObject* outside = SceneObject::Create("outside wheel");
    auto* chooser = root->AddComponent<GameChooseRotation>();
    chooser->obj = Ref<SceneObject>(wheel);
    SceneObject* copy = InstantiateCopy(*root);
    ASSERT_NE(copy, nullptr);
    // The reference is moved to the wheel inside the copy, while the original chooser keeps its
    // own.
    EXPECT_EQ(copy->GetComponent<GameChooseRotation>()->obj.Get(), copy->FindChild("wheel"));
    EXPECT_EQ(chooser->obj.Get(), wheel);
    // A wheel outside the copied tree stays the same wheel.
    chooser->obj = Ref<SceneObject>(outside);
    // root still has a child named wheel, so the check below would fail if the copy looked its
    // wheel up by name.
    SceneObject* second = InstantiateCopy(*root);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetComponent<GameChooseRotation>()->obj.Get(), outside);
}

TEST_F(SmallWidgetsTest, GameChooseRotationTurnsTheWheelAndDimsItemsByDepth) {
    SceneObject* wheel = SceneObject::Create("wheel");
    for (int k = 0; k < 6; ++k) {
        const float a = static_cast<float>(k) * 60 * 3.14159265f / 180;
        SceneObject* item = SceneObject::Create("item" + std::to_string(k), wheel);
        // Item 1 lands at about (2.6, 0, -1.5) and item 3, opposite the front, at z = 3.
        item->transform()->SetLocalPosition({3 * std::sin(a), 0, -3 * std::cos(a)});
        item->AddComponent<SpriteRenderer>()->color = {1, 0, 0, 0.5f};
        SceneObject* glow = SceneObject::Create("glow", item);
        glow->AddComponent<SpriteRenderer>()->color = {0, 1, 0, 0.8f};
        // Inactive, to show that dimming also reaches sprites that are not being drawn.
        glow->SetActive(false);
    }
    auto* chooser = SceneObject::Create("chooser")->AddComponent<GameChooseRotation>();
    chooser->obj = Ref<SceneObject>(wheel);
    Frames(1);
    EXPECT_NEAR(chooser->minz, -3, 1e-4);
    auto color = [&](int k, const char* path = nullptr) {
        SceneObject* item = wheel->GetChild(static_cast<std::size_t>(k));
        return (path != nullptr ? item->FindChild(path) : item)
            ->GetComponent<SpriteRenderer>()
            ->color;
    };
    // Depths 0, 1.5, 4.5 and 6 behind the front: 1, 0.5, then black; alpha kept.
    const float expected[] = {1, 0.5f, 0, 0, 0, 0.5f};
    // The values fit 1 - depth / 3, held at 0: item 1 is 1.5 behind the front and gets 0.5, item 2
    // is 4.5 behind and would be negative.
    for (int k = 0; k < 6; ++k) {
        const Color c = color(k);
        EXPECT_NEAR(c.r, expected[k], 1e-4) << k;
        // Blue began at 0, so a match here means the colour is replaced by a grey and not scaled.
        EXPECT_NEAR(c.b, expected[k], 1e-4) << k;
        EXPECT_EQ(c.a, 0.5f) << k;
        EXPECT_NEAR(color(k, "glow").g, expected[k], 1e-4) << k;
        EXPECT_EQ(color(k, "glow").a, 0.8f) << k;
    }

    EXPECT_EQ(chooser->GetSingleAngle(), 60);
    // No frame runs from here on, so SetIndex itself must turn the wheel, by 2 times 60 degrees,
    // and recolour the items.
    chooser->SetIndex(2);
    EXPECT_EQ(chooser->start_obj, 2);
    EXPECT_NEAR(wheel->transform()->localEulerAngles().y, 120, 1e-3);
    for (int k = 0; k < 6; ++k) {
        const float y =
            wheel->GetChild(static_cast<std::size_t>(k))->transform()->localEulerAngles().y;
        // Each item turns back by the wheel's angle and so keeps its facing; adding 360 before
        // fmod maps -120 and 240 alike to 240.
        EXPECT_NEAR(std::fmod(y + 360, 360), 240, 1e-3) << k;  // -120
    }
    // Item 2 has come to the front, its neighbours half way.
    const float turned[] = {0, 0.5f, 1, 0.5f, 0, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(color(k).g, turned[k], 1e-3) << k;
    }

    // Items whose index is below the count stay active, so 2.5 keeps 0, 1 and 2.
    chooser->SetChildCount(2.5f);
    std::string active;
    for (std::size_t k = 0; k < 6; ++k) {
        active += wheel->GetChild(k)->activeSelf() ? '1' : '0';
    }
    EXPECT_EQ(active, "111000");

    chooser->obj = Ref<SceneObject>(SceneObject::Create("empty"));
    // With no children the angle is 0 and not 360 divided by zero.
    EXPECT_EQ(chooser->GetSingleAngle(), 0);
}

}  // namespace
