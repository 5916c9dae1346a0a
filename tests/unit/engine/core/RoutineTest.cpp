/*
 * Checks the coroutine routines that a component runs: when each kind of wait resumes, how
 * routines nest, how they are stopped and when their frames are freed. StartRoutine runs the body
 * up to its first wait at once; after that, RunFrame resumes it at the point its wait asks for.
 * Steps are noted with the frame number, so an entry such as next@1 fixes both order and time.
 * Frame n begins at n/60 seconds of game time, which turns waits in seconds into frame numbers.
 * Bodies capture locals of the test by reference, so those must outlive the last step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "Support.h"
#include "engine/core/Routine.h"

namespace engine::testing {
namespace {

using Journal = std::vector<std::string>;

class RoutineTest : public EngineTest {
  protected:
    void SetUp() override {
        // Resets the engine, so the owner has to be created after it.
        EngineTest::SetUp();
        owner = SceneObject::Create("owner")->AddComponent<Recorder>("r", &journal);
    }
    // A second name for the fixture's j. The owner writes its hooks there too, so hooks and
    // routine steps land in one sequence.
    Journal& journal = j;
    Recorder* owner = nullptr;
};

// Records each step of a routine with the frame it ran in.
struct Steps {
    std::vector<std::string> seen;
    void Note(const std::string& what) {
        // frameCount is 0 before and during the first frame, so a step inside StartRoutine and one
        // in the first RunFrame both read @0.
        seen.push_back(what + "@" + std::to_string(Application::Instance().frameCount()));
    }
};

TEST_F(RoutineTest, FirstStepRunsInsideStartAndEachWaitResumesWhereItShould) {
    Steps s;
    auto body = [&]() -> Routine {
        s.Note("first");
        co_await NextFrame{};
        j.push_back("after-next");
        s.Note("next");
        co_await EndOfFrame{};
        j.push_back("after-end");
        s.Note("end");
        // Asked for at the end of frame 0, whose fixed step is over, so this resumes in frame 1.
        co_await WaitFixedStep{};
        j.push_back("after-fixed");
        s.Note("fixed");
    };
    RoutineHandle h = owner->StartRoutine(body);
    EXPECT_EQ(s.seen, Journal{"first@0"});
    EXPECT_TRUE(h.IsRunning());
    // Drops r.create, which was written during SetUp.
    journal.clear();
    app().RunFrame();  // frame 0: next frame resumes after OnFrame, end of frame after late
    EXPECT_EQ(journal,
              (Journal{"r.start", "r.fixed", "r.frame", "after-next", "r.late", "after-end"}));
    journal.clear();
    app().RunFrame();  // frame 1: the fixed step comes before the per-frame hooks
    EXPECT_EQ(journal, (Journal{"r.fixed", "after-fixed", "r.frame", "r.late"}));
    EXPECT_EQ(s.seen, (Journal{"first@0", "next@0", "end@0", "fixed@1"}));
    EXPECT_FALSE(h.IsRunning());
}

TEST_F(RoutineTest, NextFrameInsideAFrameWaitsForTheFollowingFrame) {
    Steps s;
    owner->onFrame = [&] {
        if (app().frameCount() == 0) {
            // The closure is a temporary, yet later steps still use its captures, so StartRoutine
            // has to keep it as long as the routine runs.
            owner->StartRoutine([&]() -> Routine {
                s.Note("started");
                co_await NextFrame{};
                s.Note("next");
                co_await EndOfFrame{};
                s.Note("end");
                co_await EndOfFrame{};
                s.Note("end again");
            });
        }
    };
    Frames(3);
    // The routine starts inside the hooks of frame 0, and its NextFrame must not be met by the
    // resume point still to come in that frame. end@1 follows in the same frame as next@1, but an
    // EndOfFrame asked for at the end of a frame means the next one, @2.
    EXPECT_EQ(s.seen, (Journal{"started@0", "next@1", "end@1", "end again@2"}));
}

TEST_F(RoutineTest, WaitSecondsCountsGameTime) {
    Steps s;
    owner->StartRoutine([&]() -> Routine {
        co_await WaitSeconds{0.5};
        s.Note("half");
        co_await WaitSeconds{0};
        s.Note("zero");
    });
    // Frames 0 to 29 begin at 0 to 29/60 s, about 0.483 s, which is short of the half second.
    Frames(30);
    EXPECT_TRUE(s.seen.empty());
    app().RunFrame();  // frame 30 starts at 0.5 s
    EXPECT_EQ(s.seen, Journal{"half@30"});
    app().RunFrame();  // a zero wait still yields one frame
    EXPECT_EQ(s.seen, (Journal{"half@30", "zero@31"}));
    EXPECT_NEAR(app().time(), 32.0 / 60.0, 1e-9);
}

TEST_F(RoutineTest, WaitUntilChecksOnceAtAwaitThenEachFrame) {
    Steps s;
    bool flag = true;
    int checks = 0;
    owner->StartRoutine([&]() -> Routine {
        // The flag is already true, so there is no suspension and the note below is made inside
        // StartRoutine.
        co_await WaitUntil{[&] { return flag; }};
        s.Note("ready at once");
        flag = false;
        co_await WaitUntil{[&] {
            ++checks;
            return flag;
        }};
        s.Note("ready");
    });
    EXPECT_EQ(s.seen, Journal{"ready at once@0"});
    Frames(3);
    EXPECT_EQ(checks, 4);  // at the await, then once in each frame
    flag = true;
    app().RunFrame();
    // The flag was set after frame 2, so the check in frame 3 is the first to see it.
    EXPECT_EQ(s.seen, (Journal{"ready at once@0", "ready@3"}));
}

struct FakeOperation {
    bool done = false;
    bool IsDone() const { return done; }
};

TEST_F(RoutineTest, AwaitWaitsForAnyOperationWithIsDone) {
    Steps s;
    auto byRef = std::make_unique<FakeOperation>();
    auto shared = std::make_shared<FakeOperation>();
    std::weak_ptr<FakeOperation> watch = shared;
    // op is borrowed, so byRef must outlive the wait. shared is moved in, which makes the routine
    // its only owner, and mutable lets the body move it on into Await.
    owner->StartRoutine([&, op = byRef.get(), shared = std::move(shared)]() mutable -> Routine {
        co_await Await(*op);
        s.Note("ref");
        co_await Await(std::move(shared));
        s.Note("shared");
    });
    // The owner returned by lock() is gone at the end of this statement; the raw pointer stays
    // valid because the routine still holds the object.
    FakeOperation* sharedRaw = watch.lock().get();
    Frames(2);
    byRef->done = true;
    app().RunFrame();
    EXPECT_EQ(s.seen, Journal{"ref@2"});
    sharedRaw->done = true;
    app().RunFrame();
    EXPECT_EQ(s.seen, (Journal{"ref@2", "shared@3"}));
    app().RunFrame();
    EXPECT_TRUE(watch.expired());  // the frame, and what it kept alive, is gone
}

// Suspends once, then ends or throws; the exception comes out of the caller's co_await. The
// coroutine keeps only a reference to s, so s must outlive it.
Routine Nested(Steps& s, bool fail) {
    s.Note("nested start");
    co_await NextFrame{};
    if (fail) {
        throw std::runtime_error("nested failure");
    }
    s.Note("nested end");
}

Routine Immediate(Steps& s) {
    s.Note("immediate");
    // Without a co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

TEST_F(RoutineTest, NestedRoutineRunsAtOnceAndResumesItsCaller) {
    Steps s;
    owner->StartRoutine([&]() -> Routine {
        co_await Immediate(s);  // never suspends: the caller goes straight on
        s.Note("outer");
        co_await Nested(s, false);
        s.Note("outer again");
        try {
            co_await Nested(s, true);
        } catch (const std::runtime_error& e) {
            s.Note(std::string("caught ") + e.what());
        }
    });
    EXPECT_EQ(s.seen, (Journal{"immediate@0", "outer@0", "nested start@0"}));
    Frames(2);
    // One frame can carry several steps: in frame 0 the first Nested ends, the caller goes on, and
    // the second Nested starts and suspends. That second wait costs one more frame, so the
    // exception is caught in frame 1.
    EXPECT_EQ(s.seen, (Journal{"immediate@0", "outer@0", "nested start@0", "nested end@0",
                               "outer again@0", "nested start@0", "caught nested failure@1"}));
}

TEST_F(RoutineTest, AwaitingAnotherRoutineHandle) {
    Steps s;
    RoutineHandle worker = owner->StartRoutine([&]() -> Routine {
        co_await WaitSeconds{0.05};  // three frames
        s.Note("worker done");
    });
    // The handle is captured by value; a copy still refers to the same routine.
    owner->StartRoutine([&, worker]() -> Routine {
        co_await worker;
        s.Note("waiter");
    });
    Frames(4);
    // The worker is due at 3/60 = 0.05 s, and its waiter goes on in that same frame, not one
    // later.
    EXPECT_EQ(s.seen, (Journal{"worker done@3", "waiter@3"}));
    // A finished routine does not make its waiter wait.
    owner->StartRoutine([&, worker]() -> Routine {
        co_await worker;
        s.Note("no wait");
    });
    EXPECT_EQ(s.seen.back(), "no wait@4");
}

// As a local of a coroutine body, it is destroyed with the coroutine's frame, or earlier if the
// body ends, and so shows when the frame is freed. The flag must outlive it.
struct Tracker {
    bool* destroyed;
    ~Tracker() { *destroyed = true; }
};

TEST_F(RoutineTest, RoutinesEndWithTheirComponentAndTheirFramesAreFreed) {
    bool frameFreed = false, nestedFreed = false;
    int steps = 0;
    RoutineHandle h = owner->StartRoutine([&]() -> Routine {
        Tracker t{&frameFreed};
        // The inner routine loops without end, so neither routine can finish by itself. Its
        // pointers come as parameters, which a coroutine copies into its own frame.
        co_await [](bool* flag, int* steps) -> Routine {
            Tracker inner{flag};
            for (;;) {
                ++*steps;
                co_await NextFrame{};
            }
        }(&nestedFreed, &steps);
    });
    Frames(2);
    // One step inside StartRoutine and one in each of the two frames.
    EXPECT_EQ(steps, 3);
    Ref<Recorder> ref = owner;
    DestroyImmediate(owner->sceneObject());
    EXPECT_FALSE(h.IsRunning());
    EXPECT_TRUE(frameFreed);
    EXPECT_TRUE(nestedFreed);
    Frames(2);
    EXPECT_EQ(steps, 3);
    h.Stop();  // stale handle: nothing happens
}

TEST_F(RoutineTest, StoppingFromInsideAndDeactivation) {
    Steps s;
    RoutineHandle self;
    self = owner->StartRoutine([&]() -> Routine {
        // The first step runs before StartRoutine returns, and so before self is assigned. This
        // wait makes sure the handle is filled in when Stop is called.
        co_await NextFrame{};
        self.Stop();  // stopping itself: the frame goes once this step returns
        s.Note("after stop, same step");
        co_await NextFrame{};
        s.Note("never");
    });
    RoutineHandle other = owner->StartRoutine([&]() -> Routine {
        for (;;) {
            co_await NextFrame{};
        }
    });
    Frames(2);
    EXPECT_EQ(s.seen, Journal{"after stop, same step@0"});
    EXPECT_TRUE(other.IsRunning());
    EXPECT_EQ(owner->runningRoutineCount(), 1u);

    // Deactivating the object ends its routines, and the handle reports it at once, without
    // another frame.
    owner->sceneObject()->SetActive(false);
    EXPECT_FALSE(other.IsRunning());
    RoutineHandle refused = owner->StartRoutine([&]() -> Routine {
        s.Note("refused");
        co_return;
    });
    EXPECT_FALSE(refused.IsRunning());
    EXPECT_TRUE(Logged(log::Level::Warning, "Cannot start a frame routine on Recorder"));
}

TEST_F(RoutineTest, ARoutineDestroyingItsOwnComponent) {
    bool freed = false;
    owner->StartRoutine([&]() -> Routine {
        Tracker t{&freed};
        co_await NextFrame{};
        // The component goes now, but the frame of the step in progress has to last until that
        // step suspends.
        DestroyImmediate(owner);
        EXPECT_FALSE(freed);  // still running: nothing is freed under our feet
        co_await NextFrame{};
    });
    app().RunFrame();
    // The second co_await handed control back, and the frame was freed within the same RunFrame.
    EXPECT_TRUE(freed);
}

TEST_F(RoutineTest, ExceptionsEndOnlyTheFailingRoutine) {
    Steps s;
    owner->StartRoutine([&]() -> Routine {
        co_await NextFrame{};
        throw std::runtime_error("routine failed");
    });
    owner->StartRoutine([&]() -> Routine {
        co_await WaitUntil{[&]() -> bool {
            // False at the await and in frame 0, so the throw comes from a later check of the
            // condition, in frame 1.
            if (app().frameCount() >= 1) {
                throw std::logic_error("bad condition");
            }
            return false;
        }};
    });
    owner->StartRoutine([&]() -> Routine {
        co_await NextFrame{};
        co_await NextFrame{};
        s.Note("survivor");
    });
    Frames(3);
    // Two NextFrame waits begun before frame 0 end in frames 0 and 1. The other routines fail in
    // those same frames without disturbing this one.
    EXPECT_EQ(s.seen, Journal{"survivor@1"});
    EXPECT_TRUE(Logged(log::Level::Error, "routine failed"));
    EXPECT_TRUE(Logged(log::Level::Error, "Recorder on 'owner'"));
    EXPECT_TRUE(Logged(log::Level::Error, "bad condition"));
    EXPECT_EQ(owner->runningRoutineCount(), 0u);
}

// Sleepers wait in a heap: they wake in deadline order (equal deadlines in the order they
// began), and stopping most of them (the heap then drops the stopped ones) leaves the
// others waking when they should.
TEST_F(RoutineTest, ManySleepersWakeInDeadlineOrderAndStoppedOnesStayAsleep) {
    Journal woke;
    std::vector<RoutineHandle> handles;
    // The two equal waits, at indexes 1 and 3, put the rule for ties to the test.
    const double waits[] = {0.5, 0.1, 0.3, 0.1, 0.2};
    for (int round = 0; round < 60; ++round) {
        for (int i = 0; i < 5; ++i) {
            const std::string name = std::to_string(round) + ":" + std::to_string(i);
            // name and the wait are copied, since the loop's variables are gone when the routine
            // wakes.
            handles.push_back(owner->StartRoutine([&woke, name, s = waits[i]]() -> Routine {
                co_await WaitSeconds{s};
                woke.push_back(name);
            }));
        }
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
        // Keeps the five of round 0 and stops the other 295 of 300.
        if (i >= 5) {
            handles[i].Stop();
        }
    }
    EXPECT_EQ(owner->runningRoutineCount(), 5u);
    // More sleepers after the stops: the heap is rebuilt without the stopped ones.
    owner->StartRoutine([&]() -> Routine {
        co_await WaitSeconds{0.15};
        woke.push_back("late");
    });
    Frames(40);
    // In order of their waits: 0.1, 0.1, 0.15, 0.2, 0.3 and 0.5 s. The last of the 40 frames
    // begins at 39/60 = 0.65 s, so all of them have woken.
    EXPECT_EQ(woke, (Journal{"0:1", "0:3", "late", "0:4", "0:2", "0:0"}));
    EXPECT_EQ(owner->runningRoutineCount(), 0u);
}

// Routines due at one point resume in the order they were started, whatever they wait
// for: code that checks a predicate relies on the routines started before it having run.
TEST_F(RoutineTest, RoutinesDueTogetherResumeInStartOrder) {
    // Hides the fixture's j, which keeps the owner's hook entries out of the comparison.
    Journal j;
    bool flag = false;
    owner->StartRoutine([&]() -> Routine {
        co_await WaitUntil{[&] { return flag; }};
        j.push_back("until");
    });
    owner->StartRoutine([&]() -> Routine {
        // Shorter than a frame, yet due only in frame 1, which begins at about 0.0167 s; frame 0
        // begins at 0.
        co_await WaitSeconds{0.01};
        j.push_back("seconds");
    });
    owner->StartRoutine([&]() -> Routine {
        co_await NextFrame{};
        co_await NextFrame{};
        j.push_back("next");
    });
    Frames(1);
    // Set between the frames, so the condition, the sleep and the second NextFrame all fall due in
    // frame 1.
    flag = true;
    Frames(1);
    EXPECT_EQ(j, (Journal{"until", "seconds", "next"}));
}

}  // namespace
}  // namespace engine::testing
