#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "binding/core/LuaState.h"
#include "binding/core/Stack.h"
#include "engine/core/Application.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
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
        for (int i = 1; i <= static_cast<int>(lua_objlen(lua.L(), -1)); ++i) {
            lua_rawgeti(lua.L(), -1, i);
            out.emplace_back(lua_tostring(lua.L(), -1));
            lua_pop(lua.L(), 1);
        }
        lua_pop(lua.L(), 1);
        return out;
    }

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
    Random::Seed(11);
    std::vector<std::string> shown;
    for (int frame = 1; frame <= 75; ++frame) {
        Frames(1);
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
    EXPECT_THROW(first->AddDoubleValue("speed", 9), std::invalid_argument);
    EXPECT_EQ(first->m_varlist.at("speed"), 1.5);
    first->ChangeValue("jump", 2);  // a new name is added and reported
    first->ChangeValue("speed", 3);
    second->ChangeValue("x", 1);  // no function: stored only
    EXPECT_EQ(first->m_varlist, (std::map<std::string, double>{{"jump", 2}, {"speed", 3}}));
    EXPECT_EQ(Got(), (std::vector<std::string>{"jump,2", "speed,3"}));
}

TEST_F(SmallWidgetsTest, AnimationEventsReachTheScriptByName) {
    SceneObject* o = SceneObject::Create("animated");
    auto* handler = o->AddComponent<AniEventHandler>();
    o->SendNamedMessage("AniEventCallBack", "3");  // before a function is set: dropped
    Frames(1);
    handler->RegCallback(Recorder());
    o->SendNamedMessage("AniEventCallBack", "7");
    o->SendNamedMessage("AniEventCallBack", "seven");  // not a number: warned, dropped
    Frames(1);
    handler->AniEventCallBack(-2);
    EXPECT_EQ(Got(), (std::vector<std::string>{"7", "-2"}));
}

}  // namespace
