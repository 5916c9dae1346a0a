// The start-up component and the loading view.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/platform/Device.h"
#include "host/shell/AppView.h"
#include "host/shell/NotiConst.h"
#include "unit/host/content/BootFixture.h"

using namespace boot_test;
using namespace Corvane;

namespace {

// Creates the component by type name, with its fields given as JSON. The settings take effect
// inside AddComponent, so callers can check them without running a frame. A null result passes
// through the cast, which is why some callers assert on it.
Main* AddMain(const nlohmann::json& fields) {
    // Registration has to come before the creation by name, and has to bear repeating, since
    // several tests call this more than once.
    Main::RegisterType();
    engine::SceneObject* object = engine::SceneObject::Create("Main");
    return static_cast<Main*>(object->AddComponent(Main::kTypeName, fields));
}

// Counts what reaches the loading view.
class CountingView : public AppView {
  public:
    // The base class handles the message first, so a name is recorded only once AppView has
    // returned from it.
    void OnMessage(IMessage& message) override {
        AppView::OnMessage(message);
        received.push_back(message.Name());
    }
    std::vector<std::string> received;
};

}  // namespace

TEST_F(BootTest, TheStartUpComponentCopiesItsSettingsAtCreation) {
    // The first four members are inputs, the rest the expected results. In the rows, update mode 0
    // gives updates on, 1 off, and 2 on with editor updates too. luaDebugMode holds where
    // luaBundleMode is 0, and editorNotUseBundle only on an editor platform with bundleMode 0.
    struct Case {
        engine::PlatformKind platform;
        int bundleMode, luaBundleMode, updateMode;
        bool updateModeOn, editorUpdate, luaDebugMode, editorNotUseBundle;
    } cases[] = {
        {engine::PlatformKind::Desktop, 0, 0, 0, true, false, true, false},
        {engine::PlatformKind::Desktop, 1, 1, 1, false, false, false, false},
        {engine::PlatformKind::Android, 0, 1, 2, true, true, false, false},
        {engine::PlatformKind::EditorWindows, 0, 0, 2, true, true, true, true},
        {engine::PlatformKind::EditorMac, 1, 0, 1, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(engine::Platform::Name(c.platform)) + " " +
                     std::to_string(c.bundleMode) + std::to_string(c.luaBundleMode) +
                     std::to_string(c.updateMode));
        engine::Application::Reset();
        // The platform must be set before the component is created, because the settings derived
        // from it are copied at that moment.
        UsePlatform(c.platform);
        // Both values are planted to differ from what a fresh state might hold: DebugMode must be
        // seen to turn false, and Channel to survive.
        AppConst::DebugMode = true;
        AppConst::Channel = "before";
        Main* main = AddMain({{"m_BundleMode", c.bundleMode},
                              {"m_LuaBundleMode", c.luaBundleMode},
                              {"m_UpdateMode", c.updateMode}});
        ASSERT_NE(main, nullptr);
        EXPECT_FALSE(AppConst::DebugMode);
        EXPECT_EQ(AppConst::Channel, "before");  // an empty channel leaves it
        EXPECT_EQ(AppConst::UpdateMode, c.updateModeOn);
        EXPECT_EQ(AppConst::EditorUpdate, c.editorUpdate);
        EXPECT_EQ(AppConst::luaDebugMode, c.luaDebugMode);
        EXPECT_EQ(AppConst::EidtorNotUseBundle, c.editorNotUseBundle);
        EXPECT_EQ(AppConst::Access_info, engine::Device::UniqueIdentifier());
        // Creating the component switched the engine log off, so it is turned on again for what
        // follows.
        engine::log::SetEnabled(true);
    }
    // A channel that is not empty does replace the "before" left by the loop.
    AddMain({{"m_Channel", "tap"}});
    EXPECT_EQ(AppConst::Channel, "tap");
}

TEST_F(BootTest, TheEngineLogGoesOffUnlessDevelopmentKeepsIt) {
    AddMain({});
    EXPECT_FALSE(engine::log::Enabled());
    // The first component turned the log off. Without switching it on here, the last check could
    // not tell a log that was kept from one that was never on.
    engine::log::SetEnabled(true);
    Main::keepEngineLog = true;
    AddMain({});
    EXPECT_TRUE(engine::log::Enabled());
}

TEST_F(BootTest, SettingsOutsideTheirEnumerationAreRefused) {
    // One bad field spoils neither the component nor the other fields: 7 falls back to DEFAULT
    // with a warning naming the field, the text leaves m_UpdateMode at MOBILE_UPDATE, and the
    // channel is still taken.
    Main* main = AddMain({{"m_BundleMode", 7}, {"m_UpdateMode", "NOT_UPDATE"}, {"m_Channel", "x"}});
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->m_BundleMode, BundleMode::DEFAULT);
    EXPECT_EQ(main->m_UpdateMode, UpdateMode::MOBILE_UPDATE);
    EXPECT_EQ(main->m_Channel, "x");
    EXPECT_TRUE(Logged(engine::log::Level::Warning, "m_BundleMode"));
    // Reading the fields back gives the enumeration as its number, here 0 for MOBILE_UPDATE.
    EXPECT_EQ(engine::ComponentRegistry::ReadFields(*main)["m_UpdateMode"], 0);
}

TEST_F(BootTest, StartUpRunsOnTheFirstFrameOnly) {
    engine::SceneObject::Create("GameManager");
    Main::keepEngineLog = true;
    AddMain({});
    AppFacade& facade = AppFacade::Instance();
    // Creation alone starts nothing: the Lua manager is absent until a frame has run.
    EXPECT_EQ(facade.GetManager<LuaManager>(ManagerName::Lua), nullptr);
    engine::Application::Instance().RunFrame();
    EXPECT_NE(facade.GetManager<LuaManager>(ManagerName::Lua), nullptr);
    // The start-up command is no longer registered once it has done its work.
    EXPECT_FALSE(facade.HasCommand(NotiConst::START_UP));
}

TEST_F(BootTest, TheLoadingViewTakesTheLoadingMessagesAndNothingElse) {
    engine::SceneObject* generator = engine::SceneObject::Create("GlobalGenerator");
    auto* view = generator->AddComponent<CountingView>();
    // The names are already registered when AddComponent returns, and in this order.
    EXPECT_EQ(Controller::Instance().ViewCommands(view),
              (std::vector<std::string>{"UpdataLoading", "UpdateMessage", "UpdateExtract",
                                        "UpdateProgress", "UpdateFinish", "UpdateTimeout"}));
    AppFacade& facade = AppFacade::Instance();
    facade.SendMessageCommand(NotiConst::UPDATE_TIMEOUT, LoadingMessage("更新失败", 1.f));
    // No frame runs between sending and checking, so delivery happens within the send call.
    EXPECT_EQ(view->received, std::vector<std::string>{"UpdateTimeout"});
    facade.SendMessageCommand(NotiConst::UPDATE_DOWNLOAD, LoadingMessage("downloading", 0.5f));
    // UPDATE_DOWNLOAD is not among the view's six names, so the count stays at the one message
    // before it.
    EXPECT_EQ(view->received.size(), 1u);

    // Created again (a second view): the names are registered once per view.
    view->OnCreate();
    // AddComponent had already registered the six names; a second registration would make twelve.
    EXPECT_EQ(Controller::Instance().ViewCommands(view).size(), 6u);
}

TEST_F(BootTest, WithoutAGlobalGeneratorNoViewIsCreated) {
    engine::SceneObject::Create("GameManager");
    AppFacade::Instance().StartUp();
    // Both scenes are walked from their root objects, so a view placed on an object in either one
    // would be found.
    for (engine::Scene* scene : {engine::Scenes::Active(), engine::Scenes::Persistent()}) {
        for (engine::SceneObject* object : scene->rootObjects()) {
            EXPECT_EQ(object->GetComponentInChildren<AppView>(true), nullptr) << object->name();
        }
    }
}
