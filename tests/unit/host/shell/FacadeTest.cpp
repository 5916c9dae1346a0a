/*
 * Checks the message path of the shell: AppFacade sends a named message, and Controller either
 * runs the command registered for that name or, if there is none, passes it to the views
 * registered for it. It also covers the managers that the facade keeps by name, some of them
 * components on the game manager object and some plain shared objects. Facade and controller are
 * shared instances, so the tests rely on the fixture's reset for an empty start.
 */
#include <typeinfo>

#include "ShellFixture.h"
#include "host/framework/Base.h"
#include "host/framework/Controller.h"
#include "host/shell/NotiConst.h"

using namespace Corvane;

namespace {

struct RecordingView : IView {
    std::vector<std::string> seen;
    void OnMessage(IMessage& m) override { seen.push_back(m.Name()); }
};

struct CountingCommand : ControllerCommand {
    // Static because the command object is created from its registered type, so the test never
    // holds an instance to ask.
    static inline int executed = 0;
    void Execute(IMessage&) override { ++executed; }
};

// Has no Execute, so counting constructions is the only way to see that a message reached it.
struct NotACommand : CommandObject {
    static inline int created = 0;
    NotACommand() { ++created; }
};

class PlainManager : public Manager {
    CORVANE_COMPONENT("PlainManager")
};

}  // namespace

TEST_F(ShellTest, StartUpRunsOnceThenReachesOnlyViews) {
    MakeGameManager();
    AppFacade& facade = AppFacade::Instance();
    EXPECT_TRUE(facade.HasCommand(NotiConst::START_UP));
    facade.StartUp();
    EXPECT_FALSE(facade.HasCommand(NotiConst::START_UP));
    auto* lua = facade.GetManager<LuaManager>(ManagerName::Lua);
    ASSERT_NE(lua, nullptr);
    ASSERT_NE(lua->lua, nullptr);

    RecordingView view;
    Controller::Instance().RegisterViewCommand(&view, {NotiConst::START_UP});
    // The start command removed itself when it ran, so this message falls through to the view. A
    // second run could show up as a second LuaManager component below.
    facade.SendMessageCommand(NotiConst::START_UP);
    EXPECT_EQ(view.seen, std::vector<std::string>{"StartUp"});
    EXPECT_EQ(facade.AppGameManager()->GetComponents<LuaManager>().size(), 1u);
}

TEST_F(ShellTest, ViewRegistrationsKeepOrderWithoutDuplicates) {
    Controller& c = Controller::Instance();
    RecordingView view;
    c.RegisterViewCommand(&view, {"A", "B"});
    // A and B are already listed, so only C is appended and the first order stays.
    c.RegisterViewCommand(&view, {"B", "C", "A"});
    EXPECT_EQ(c.ViewCommands(&view), (std::vector<std::string>{"A", "B", "C"}));
    c.RemoveViewCommand(&view, {"Z"});
    EXPECT_EQ(c.ViewCommands(&view), (std::vector<std::string>{"A", "B", "C"}));
    c.RemoveViewCommand(&view, {"A", "B", "C"});
    EXPECT_TRUE(c.ViewCommands(&view).empty());
    c.RegisterViewCommand(&view, {"D"});  // the entry stayed; it grows again
    EXPECT_EQ(c.ViewCommands(&view), std::vector<std::string>{"D"});
}

TEST_F(ShellTest, CommandsWinOverViewsAndLiveForOneMessage) {
    AppFacade& facade = AppFacade::Instance();
    RecordingView first, second;
    Controller::Instance().RegisterViewCommand(&first, {"Ping"});
    Controller::Instance().RegisterViewCommand(&second, {"Ping"});
    facade.SendMessageCommand("Ping");
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_EQ(second.seen.size(), 1u);

    // The counter is static and outlives a test, so it is set back before use.
    CountingCommand::executed = 0;
    facade.RegisterCommand("Ping", CommandType::Of<CountingCommand>("CountingCommand"));
    // The command now holds the name: two sends raise the counter to 2, while the views stay at
    // the one message from before.
    facade.SendMessageCommand("Ping");
    facade.SendMessageCommand("Ping");
    EXPECT_EQ(CountingCommand::executed, 2);
    EXPECT_EQ(first.seen.size(), 1u);

    NotACommand::created = 0;
    facade.RegisterCommand("Other", CommandType::Of<NotACommand>("NotACommand"));
    // A type that is not a ControllerCommand is still created once, and sending to it raises no
    // error.
    facade.SendMessageCommand("Other");
    EXPECT_EQ(NotACommand::created, 1);
}

TEST_F(ShellTest, ReceiversMaySendAndRegisterWhileReceiving) {
    struct Relay : IView {
        std::vector<std::string> seen;
        void OnMessage(IMessage& m) override {
            seen.push_back(m.Name());
            if (m.Name() == "First") {
                // This runs while the controller is still delivering "First", so delivery must
                // survive a change to the registrations it is working from.
                Controller::Instance().RegisterViewCommand(this, {"Second"});
                AppFacade::Instance().SendMessageCommand("Second", std::string("body"));
            }
        }
    } relay;
    Controller::Instance().RegisterViewCommand(&relay, {"First"});
    AppFacade::Instance().SendMessageCommand("First");
    EXPECT_EQ(relay.seen, (std::vector<std::string>{"First", "Second"}));
}

TEST_F(ShellTest, AddManagerReturnsTheExistingEntry) {
    engine::SceneObject* host = MakeGameManager();
    AppFacade& facade = AppFacade::Instance();
    // The first call creates the manager but returns null; only a repeated call returns the entry.
    // Callers that want the new manager have to ask GetManager for it.
    EXPECT_EQ(facade.AddManager<PlainManager>("Plain"), nullptr);
    PlainManager* existing = facade.GetManager<PlainManager>("Plain");
    ASSERT_NE(existing, nullptr);
    EXPECT_EQ(facade.AddManager<PlainManager>("Plain"), existing);
    EXPECT_EQ(host->GetComponents<PlainManager>().size(), 1u);
    // A wrong type is an error, whereas an unknown name gives null.
    EXPECT_THROW(facade.GetManager<LuaManager>("Plain"), std::bad_cast);
    EXPECT_EQ(facade.GetManager<PlainManager>("Missing"), nullptr);

    facade.AddManager("Thing", std::make_shared<int>(5), typeid(int));
    // The name is taken, so the second object is dropped and the value stays 5.
    facade.AddManager("Thing", std::make_shared<int>(6), typeid(int));
    EXPECT_EQ(*facade.GetManager<int>("Thing"), 5);

    facade.RemoveManager("Plain");
    EXPECT_EQ(facade.GetManager<PlainManager>("Plain"), nullptr);
    // The name is gone at once, but the component is checked only after a frame, which gives a
    // deferred destruction time to happen.
    engine::Application::Instance().RunFrame();
    EXPECT_TRUE(host->GetComponents<PlainManager>().empty());
}

TEST_F(ShellTest, GameManagerObjectIsLookedUpAgainAfterDestruction) {
    engine::SceneObject* first = MakeGameManager();
    AppFacade& facade = AppFacade::Instance();
    EXPECT_EQ(facade.AppGameManager(), first);
    engine::DestroyImmediate(first);
    // The facade must not hand out the destroyed object, even though it returned it a moment ago.
    EXPECT_EQ(facade.AppGameManager(), nullptr);
    engine::SceneObject* second = MakeGameManager();
    EXPECT_EQ(facade.AppGameManager(), second);
}

TEST_F(ShellTest, BaseAccessorsRetryUntilTheManagerExists) {
    engine::SceneObject* host = MakeGameManager();
    auto* plain = host->AddComponent<PlainManager>();
    // A failed lookup must not be remembered, or the manager added next would never be found
    // through this accessor.
    EXPECT_EQ(plain->luaManager(), nullptr);
    AppFacade::Instance().AddManager<LuaManager>(ManagerName::Lua);
    LuaManager* lua = plain->luaManager();
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(plain->luaManager(), lua);
}

TEST(MessageTest, ToStringNamesBodyAndType) {
    EXPECT_EQ(Message("A").ToString(), "Notification Name: A\nBody:null\nType:null");
    EXPECT_EQ(Message("A", std::string("hi"), std::string("t")).ToString(),
              "Notification Name: A\nBody:hi\nType:t");
}
