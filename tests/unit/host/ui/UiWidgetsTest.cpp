/*
 * Exercises small interface widgets end to end: real pointer input and frames go in, and the
 * results are read from three places. Closing a popup ends in a script call, which a stub in the
 * fixture's Lua state records; warnings are caught by a log sink; toggles and sound-bound objects
 * are checked on the scene itself. Widgets do their set-up when they start, so a test adds them,
 * runs a frame and only then clicks or checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/HeadlessAudioBackend.h"
#include "engine/log/Log.h"
#include "engine/ui/widgets/Toggle.h"
#include "host/framework/Facade.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/ui/SmallWidgets.h"
#include "unit/engine/ui/UiTestSupport.h"

namespace {

using namespace engine;
using namespace Corvane;

// Widgets on a screen canvas, driven by real pointer input; a script host on
// "GameManager" for the ones that call scripts.
class UiWidgetsTest : public engine::testing::UiTest {
  protected:
    void SetUp() override {
        engine::testing::UiTest::SetUp();
        AppFacade::Reset();
        SceneObject::Create("GameManager");
        AppFacade::Instance().AddManager<LuaManager>(ManagerName::Lua);
        lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        // Stands in for the real CtrlManager: each Close call is noted as "view:n", so a test can
        // check which views were closed, in which order and with what argument.
        lua->lua->DoString(
            "closed = {}\n"
            "CtrlManager = { Close = function(view, n) closed[#closed + 1] = view .. ':' .. n end "
            "}");
        // The lambda captures nothing; the fixture reaches it through the user pointer. The text
        // is copied into a string, as a string_view does not own its characters.
        log::SetSink(
            [](log::Level, std::string_view text, void* user) {
                static_cast<UiWidgetsTest*>(user)->lines.emplace_back(text);
            },
            this);
    }
    void TearDown() override {
        // The sink goes first, because it holds a pointer to this fixture and anything logged
        // later would write through it.
        log::SetSink(nullptr, nullptr);
        engine::testing::UiTest::TearDown();
        AppFacade::Reset();
    }
    // Joins the record inside Lua and fetches it through a global. The text is copied before the
    // pop, since Lua may collect a string that has left the stack. With no calls so far the result
    // is empty.
    std::string Closed() {
        lua->lua->DoString("closedText = table.concat(closed, ',')");
        lua_getglobal(lua->lua->L(), "closedText");
        std::string out = lua_tostring(lua->lua->L(), -1);
        lua_pop(lua->lua->L(), 1);
        return out;
    }

    LuaManager* lua = nullptr;
    std::vector<std::string> lines;
};

TEST_F(UiWidgetsTest, ClosePopupOnBgClosesThePanelsView) {
    struct Case {
        const char* name;
        const char* view;
    };
    // Each "Panel" in the name becomes "View", not just the one at the end: "HeroPanelTipsPanel"
    // gives "HeroViewTipsView".
    for (const Case& c : {Case{"ShopPanel", "ShopView"}, Case{"PanelPanel", "ViewView"},
                          Case{"Panel", "View"}, Case{"HeroPanelTipsPanel", "HeroViewTipsView"}}) {
        EXPECT_EQ(ClosePopupOnBg::ViewName(c.name), c.view) << c.name;
    }

    Image* bg = MakeImage("BagPanelPanel", canvas->sceneObject(), 0, 0, 400, 400);
    auto* closer = bg->sceneObject()->AddComponent<ClosePopupOnBg>();
    Frame();  // started: a button was added
    ASSERT_NE(closer->button.Get(), nullptr);
    Click({100, 100});
    // Of the three clicks, the one made while disabled must leave no trace, so two entries are
    // expected below.
    closer->SetEnable(false);
    Click({100, 100});
    closer->SetEnable(true);
    Click({100, 100});
    EXPECT_EQ(Closed(), "BagViewView:1,BagViewView:1");

    // Not on a panel: warned about and inert.
    Image* other = MakeImage("Backdrop", canvas->sceneObject(), 500, 0, 100, 100);
    auto* inert = other->sceneObject()->AddComponent<ClosePopupOnBg>();
    Frame();
    EXPECT_EQ(inert->button.Get(), nullptr);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ClosePopupOnBg 只能添加在panel上"),
              lines.end());
    // Lands on Backdrop, clear of the first image; the unchanged record shows that neither widget
    // reacted.
    Click({550, 50});
    EXPECT_EQ(Closed(), "BagViewView:1,BagViewView:1");
}

TEST_F(UiWidgetsTest, ToggleSwitchAndChapterBackgroundFollowTheToggle) {
    Image* box = MakeImage("toggle", canvas->sceneObject(), 0, 0, 100, 100);
    // Three different colour channels, so the checks below would notice if switching touched more
    // than the alpha.
    box->SetColor({0.2f, 0.4f, 0.6f, 1});
    auto* toggle = box->sceneObject()->AddComponent<Toggle>();
    toggle->targetGraphic = Ref<Graphic>(box);
    toggle->SetIsOn(true);
    box->sceneObject()->AddComponent<ToggleSwitch>();
    SceneObject* background = SceneObject::Create("background", canvas->sceneObject());
    auto* help = box->sceneObject()->AddComponent<SubChapterItemHelp>();
    // Set before the first frame, because the starting state of the toggle is applied to the
    // background there.
    help->background = Ref<SceneObject>(background);
    Frame();
    // A toggle that starts on shows its graphic transparent, and the background hidden.
    EXPECT_EQ(box->color(), (Color{0.2f, 0.4f, 0.6f, 0}));
    EXPECT_FALSE(background->activeSelf());

    // The toggle's colour transition tints the graphic and leaves its alpha alone: hovering
    // and pressing keep a switched-on graphic hidden.
    Move({50, 50});
    EXPECT_EQ(box->tint(), toggle->colors.highlighted);
    EXPECT_EQ(box->drawnColor().a, 0);
    Press({50, 50});
    EXPECT_EQ(box->drawnColor().a, 0);
    Release({50, 50});  // the click turns it off
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(box->color(), (Color{0.2f, 0.4f, 0.6f, 255}));
    // The pointer has not left the box after the release, so the tint is the highlighted one, not
    // the normal one.
    EXPECT_EQ(box->tint(), toggle->colors.highlighted);
    EXPECT_TRUE(background->activeSelf());

    Click({50, 50});  // on again: hidden under the pointer too
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(box->drawnColor().a, 0);
    EXPECT_FALSE(background->activeSelf());
}

TEST_F(UiWidgetsTest, DestroySelfAfterAudioWaitsForItsSoundToEnd) {
    // The headless backend lets the clip play without a sound device. The backend is global, hence
    // the reset to none at the end of the test.
    Audio::SetBackend(std::make_unique<HeadlessAudioBackend>());
    // A quarter second of sound at 1 kHz.
    auto clip =
        std::make_shared<AudioClip>("sfx/pop.wav", "", 1, 1000, std::vector<float>(250, 0.5f));
    SceneObject* speaker = SceneObject::Create("speaker");
    auto* source = speaker->AddComponent<AudioSource>();
    source->setClip(clip);
    source->Play();
    speaker->AddComponent<DestroySelfAfterAudio>();
    // The raw pointer may not be used once the object is destroyed; a Ref reads as null then, so
    // it can be asked at any time.
    Ref<SceneObject> alive(speaker);
    // The clip lasts 250 samples / 1000 Hz = 0.25 s. Ten frames must fall short of that and twenty
    // must pass it, which holds for frame times between roughly 12.5 and 25 ms.
    Frames(10);
    EXPECT_NE(alive.Get(), nullptr);
    Frames(10);  // past a quarter second of game time
    EXPECT_EQ(alive.Get(), nullptr);

    // With no audio source there is nothing to wait for, and the object goes within the first
    // frame.
    Ref<SceneObject> silent(SceneObject::Create("silent"));
    silent->AddComponent<DestroySelfAfterAudio>();
    Frame();
    EXPECT_EQ(silent.Get(), nullptr);
    Audio::SetBackend(nullptr);
}

}  // namespace
