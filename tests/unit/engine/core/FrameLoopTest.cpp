/*
 * Checks the order of things within a frame and what lasts from one frame or scene to the next.
 * Recorder components, frame services, posted continuations and message handlers write into one
 * journal, `j`, which a test compares with the expected sequence. Tests clear the journal after
 * their setup, so that only the step under test is left in it. Others count frames or calls, or
 * measure time, to check quitting, reset, pacing and the listing of components by hook.
 */
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "Support.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/platform/Platform.h"

namespace engine::testing {
namespace {

using Journal = std::vector<std::string>;

class FrameLoopTest : public EngineTest {};

TEST_F(FrameLoopTest, PostFromAnotherThreadRunsOnTheMainThreadNextFrame) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> posted{false};
    std::thread::id ranOn;
    std::int64_t ranInFrame = -1;
    Frames(3);  // the queue ran out of work: it must be restarted when polled again
    std::thread worker([&] {
        asio::post(app().io(), [&] {
            ranOn = std::this_thread::get_id();
            ranInFrame = app().frameCount();
        });
        posted = true;
    });
    // Joined before the frame runs, so the continuation is queued by then and the plain variables
    // it writes are not shared with a running thread.
    worker.join();
    ASSERT_TRUE(posted);
    EXPECT_EQ(ranInFrame, -1);  // nothing runs outside a frame
    app().RunFrame();
    EXPECT_EQ(ranOn, mainThread);
    // Frames 0, 1 and 2 ran above, so the next one is number 3.
    EXPECT_EQ(ranInFrame, 3);
}

TEST_F(FrameLoopTest, ContinuationsRunBeforeStartHooksAndAThrowingOneDoesNotStopOthers) {
    SceneObject::Create("o")->AddComponent<Recorder>("r", &j);
    j.clear();
    asio::post(app().io(), [&] {
        j.push_back("first");
        // Thrown after the entry is written: "first" proves that it ran, and "second" that the
        // queue went on after the exception.
        throw std::runtime_error("continuation failed");
    });
    asio::post(app().io(), [&] { j.push_back("second"); });
    int service = app().AddFrameService([&] { j.push_back("service"); });
    app().AddFrameService([&] { j.push_back("input"); }, FramePhase::Input);
    app().AddFrameService([&] { j.push_back("render"); }, FramePhase::Render);
    app().RunFrame();
    EXPECT_EQ(j, (Journal{"input", "first", "second", "service", "r.start", "r.fixed", "r.frame",
                          "r.late", "render"}));
    EXPECT_TRUE(Logged(log::Level::Error, "continuation failed"));
    j.clear();
    app().RemoveFrameService(service);
    app().RunFrame();
    // Continuations and the start hook run once, so neither comes back in the second frame, while
    // the input and render services, which were not removed, do.
    EXPECT_EQ(j, (Journal{"input", "r.fixed", "r.frame", "r.late", "render"}));
}

TEST_F(FrameLoopTest, AServiceMayRemoveItselfAndAddAnother) {
    int a = 0, b = 0;
    int id = 0;
    // `id` is captured by reference because its value is known only once AddFrameService has
    // returned. The service then changes the list of services while that list is being run.
    id = app().AddFrameService([&] {
        ++a;
        app().RemoveFrameService(id);
        app().AddFrameService([&] { ++b; });
    });
    Frames(3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);  // added during frame 0 and run in that same pass
}

TEST_F(FrameLoopTest, NamedMessagesArriveAtTheStartOfTheNextFrame) {
    SceneObject* gm = SceneObject::Create("GameManager");
    Recorder* first = gm->AddComponent<Recorder>("first", &j);
    Recorder* second = gm->AddComponent<Recorder>("second", &j);
    // Registers no handler, so it must leave no entry among the messages.
    gm->AddComponent<Recorder>("deaf", &j);
    first->RegisterMessageHandler("wx_login_message", [&](const std::optional<std::string>& arg) {
        j.push_back("first:" + arg.value_or("<none>"));
    });
    second->RegisterMessageHandler("wx_login_message", [&](const std::optional<std::string>& arg) {
        j.push_back("second:" + arg.value_or("<none>"));
    });
    second->SetEnabled(false);  // disabled components still receive messages
    app().RunFrame();
    j.clear();

    gm->SendNamedMessage("wx_login_message", std::string("code=1"));
    // The join fixes the order: this message is queued after "code=1" and before the two that
    // follow.
    std::thread([] {
        Application::Instance().SendNamedMessage("GameManager", "wx_login_message", std::nullopt);
    }).join();
    app().SendNamedMessage("Nobody", "wx_login_message", std::nullopt);
    app().SendNamedMessage("GameManager", "unknown_method", std::nullopt);
    // Sending only queues, from the main thread too; no handler has run yet.
    EXPECT_TRUE(j.empty());
    app().RunFrame();
    ASSERT_GE(j.size(), 4u);
    // Messages go out in the order sent, and each reaches all its handlers, in component order,
    // before the next one starts.
    EXPECT_EQ(Journal(j.begin(), j.begin() + 4),
              (Journal{"first:code=1", "second:code=1", "first:<none>", "second:<none>"}));
    // The start hooks ran in the frame before, so the fixed hook is the first one due here.
    EXPECT_EQ(j[4], "first.fixed");  // before any hook of the frame
    EXPECT_TRUE(Logged(log::Level::Warning, "no active scene object 'Nobody'"));
    EXPECT_TRUE(Logged(log::Level::Warning, "'unknown_method' to 'GameManager' has no receiver"));

    // A message to an object destroyed before delivery is dropped.
    gm->SendNamedMessage("wx_login_message", std::string("late"));
    // The message is already queued when its target goes. The journal is cleared afterwards to
    // drop the entries of the destruction itself.
    DestroyImmediate(gm);
    j.clear();
    app().RunFrame();
    EXPECT_TRUE(j.empty());
}

TEST_F(FrameLoopTest, SurvivingObjectsOutliveSceneChanges) {
    SceneObject* gm = SceneObject::Create("GameManager");
    gm->AddComponent<Recorder>("gm", &j);
    gm->KeepAcrossScenes();
    // Created after its parent was moved, the child must join the parent's scene and not the
    // active one.
    SceneObject* child = SceneObject::Create("child", gm);
    SceneObject* level = SceneObject::Create("level");
    // Turns false once its object is destroyed, so it can be tested after the scene change, when
    // the plain pointer `level` must no longer be used.
    Ref<SceneObject> refLevel = level;
    level->AddComponent<Recorder>("level", &j);
    SceneObject* nested = SceneObject::Create("nested", level);
    nested->KeepAcrossScenes();  // not top level: refused
    EXPECT_TRUE(Logged(log::Level::Warning, "not a top-level object"));
    EXPECT_EQ(gm->scene(), Scenes::Persistent());
    EXPECT_EQ(child->scene(), Scenes::Persistent());
    j.clear();

    Scene* next = Scenes::LoadEmpty("battle");
    EXPECT_EQ(Scenes::Active(), next);
    // The list holds only the new scene: the old one is gone, and the persistent one is not
    // counted.
    EXPECT_EQ(Scenes::Loaded(), std::vector<Scene*>{next});
    EXPECT_EQ(j, Journal{"level.destroyed"});
    EXPECT_FALSE(refLevel);
    EXPECT_EQ(SceneObject::Find("GameManager"), gm);
    EXPECT_EQ(SceneObject::Find("GameManager/child"), child);
    EXPECT_EQ(SceneObject::Create("fresh")->scene(), next);
    app().RunFrame();
    // Loading a scene runs no frame hooks, so the survivor starts only now, in the first frame.
    EXPECT_EQ(j, (Journal{"level.destroyed", "gm.start", "gm.fixed", "gm.frame", "gm.late"}));
}

// A scene's objects go in order; what their destruction hooks do to the others (destroy
// one, move one to the surviving objects, create one) is honoured, and a reset also takes
// what hooks create while it runs.
TEST_F(FrameLoopTest, TeardownDestroysTopLevelObjectsInOrderWithWhatTheirHooksDo) {
    Recorder* first = SceneObject::Create("first")->AddComponent<Recorder>("first", &j);
    SceneObject::Create("second")->AddComponent<Recorder>("second", &j);
    SceneObject* third = SceneObject::Create("third");
    third->AddComponent<Recorder>("third", &j);
    SceneObject* keeper = SceneObject::Create("keeper");
    keeper->AddComponent<Recorder>("keeper", &j);
    SceneObject::Create("last")->AddComponent<Recorder>("last", &j);
    // Runs while the old scene is being taken down, with second, third, keeper and last still to
    // come, so it changes the very objects the teardown has yet to reach.
    first->onDestroyed = [&] {
        DestroyImmediate(third);
        keeper->KeepAcrossScenes();
        SceneObject::Create("made")->AddComponent<Recorder>("made", &j);  // in the new scene
    };
    j.clear();
    Scene* next = Scenes::LoadEmpty("next");
    // The hook's effects follow first.destroyed directly. After them come second and last: third
    // is already gone and is not destroyed twice, and keeper has left the scene.
    EXPECT_EQ(j, (Journal{"first.destroyed", "third.destroyed", "made.create", "second.destroyed",
                          "last.destroyed"}));
    EXPECT_EQ(keeper->scene(), Scenes::Persistent());
    EXPECT_EQ(SceneObject::Find("keeper"), keeper);
    // The new scene is already the active one while the old objects are destroyed, so what a hook
    // creates survives the change.
    EXPECT_EQ(SceneObject::Find("made")->scene(), next);
    EXPECT_EQ(SceneObject::Find("third"), nullptr);

    SceneObject::Find("made")->GetComponent<Recorder>()->onDestroyed = [&] {
        SceneObject::Create("late")->AddComponent<Recorder>("late", &j);
    };
    j.clear();
    Application::Reset();
    // "late" is created in the middle of the reset and still destroyed by it. The surviving object
    // goes last.
    EXPECT_EQ(j, (Journal{"made.destroyed", "late.create", "late.destroyed", "keeper.destroyed"}));
    EXPECT_EQ(SceneObject::Find("late"), nullptr);
}

TEST_F(FrameLoopTest, RunStopsAtQuitOrFrameCountAndResetStartsAfresh) {
    Recorder* r = SceneObject::Create("o")->AddComponent<Recorder>("r", &j);
    EXPECT_EQ(app().Run(5), 0);
    EXPECT_EQ(app().frameCount(), 5);
    // Without realtime each frame adds a fixed 1/60 s, so five frames give about 0.0833 s. The
    // tolerance allows for rounding in the sum.
    EXPECT_NEAR(app().time(), 5.0 / 60.0, 1e-12);
    EXPECT_DOUBLE_EQ(app().deltaTime(), 1.0 / 60.0);
    r->onFrame = [&] {
        if (app().frameCount() == 7) {
            app().Quit(3);
        }
    };
    // Goes on from frame 5 with no limit. Quit comes in frame 7, which still completes and leaves
    // the count at 8, and Run returns the code given to Quit.
    EXPECT_EQ(app().Run(), 3);
    EXPECT_EQ(app().frameCount(), 8);  // the quitting frame completes
    // Moved away from their defaults so that the reset below has something to undo.
    app().targetFrameRate = 60;
    app().screenNeverSleeps = true;

    j.clear();
    Application::Reset();
    EXPECT_EQ(j, Journal{"r.destroyed"});
    EXPECT_EQ(app().frameCount(), 0);
    EXPECT_EQ(app().time(), 0.0);
    EXPECT_FALSE(app().quitRequested());
    EXPECT_EQ(app().targetFrameRate, -1);
    EXPECT_FALSE(app().screenNeverSleeps);
    EXPECT_EQ(SceneObject::Find("o"), nullptr);
}

TEST_F(FrameLoopTest, RealtimeRunsPaceToTheWallClock) {
    Platform::Settings().realtime = true;
    app().targetFrameRate = 50;
    auto start = std::chrono::steady_clock::now();
    app().Run(6);
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Platform::Settings().realtime = false;
    // Six frames at 50 per second take at least five intervals; game time follows.
    EXPECT_GE(elapsed, 5 * 0.02 - 0.005);
    // Five intervals of 20 ms less 5 ms of slack, 0.095 s. Game time may not run ahead of the
    // measured time either, beyond 1 ms.
    EXPECT_GE(app().time(), 5 * 0.02 - 0.005);
    EXPECT_LE(app().time(), elapsed + 0.001);
}

// Overrides no hook, so its mask is 0 and no phase lists it.
class Plain : public Component {
    CORVANE_COMPONENT("Plain")
};
class FrameOnly : public Component {
    CORVANE_COMPONENT("FrameOnly")
    void OnFrame() override { ++frames; }  // private: still found

  public:
    int frames = 0;
};
// Overrides only the late hook itself; the frame hook comes from its base, and the mask must show
// both.
class FrameAndLate : public FrameOnly {
  public:
    void OnLateFrame() override { ++lates; }
    int lates = 0;
};

// The frame loop lists a component only in the phases whose hooks its type overrides
// (inherited overrides included); a component made another way is listed everywhere.
TEST_F(FrameLoopTest, ComponentsAreListedOnlyForTheHooksTheyHave) {
    SceneObject* o = SceneObject::Create("o");
    EXPECT_EQ(o->AddComponent<Plain>()->hooks(), 0u);
    FrameOnly* f = o->AddComponent<FrameOnly>();
    FrameAndLate* fl = o->AddComponent<FrameAndLate>();
    EXPECT_EQ(f->hooks(), unsigned{kFrameHook});
    EXPECT_EQ(fl->hooks(), unsigned{kFrameHook | kLateFrameHook});
    EXPECT_EQ(o->AddComponent<Recorder>("r", &j)->hooks(), unsigned{kAllHooks});
    // Needed before a component can be made from its name. Made that way, it still gets the exact
    // mask of its type and is not listed everywhere.
    ComponentRegistry::Register<FrameOnly>();
    auto* byName = static_cast<FrameOnly*>(o->AddComponent("FrameOnly"));
    EXPECT_EQ(byName->hooks(), unsigned{kFrameHook});
    Frames(3);
    EXPECT_EQ(f->frames, 3);
    // Exactly one call per frame: a component listed twice in a phase would show 6.
    EXPECT_EQ(fl->frames, 3);
    EXPECT_EQ(fl->lates, 3);
    EXPECT_EQ(byName->frames, 3);
    // The type has no start hook, yet the component counts as started once frames have run.
    EXPECT_TRUE(byName->started());
}

}  // namespace
}  // namespace engine::testing
