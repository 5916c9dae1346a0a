/*
 * Checks in which frame the results of background work come back. BackgroundWork::Start takes a
 * function for a worker and a second one that is delivered inside a frame, where the tests note
 * app().frameCount() or set a flag. Without realtime the delivery frame is fixed by when the work
 * was started, however slow the worker is; with realtime a frame takes only what has finished.
 */
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "Support.h"
#include "engine/core/BackgroundWork.h"
#include "engine/platform/Platform.h"

namespace engine::testing {
namespace {

using namespace std::chrono_literals;

class BackgroundWorkTest : public EngineTest {
  protected:
    void TearDown() override {
        // Done here and not in the test that turns it on, so the setting goes back however the
        // test body ends.
        Platform::Settings().realtime = false;
        EngineTest::TearDown();
    }

    // Starts work that takes `delay` on its worker and notes the frame it is delivered in.
    void StartNoting(std::chrono::milliseconds delay, std::vector<std::int64_t>& frames) {
        // The delay is copied because the worker uses it after this call has returned. `frames` is
        // held by reference and must live until the delivery.
        BackgroundWork::Start([delay] { std::this_thread::sleep_for(delay); },
                              [this, &frames] { frames.push_back(app().frameCount()); });
    }
};

// The same frames however long the worker takes: what a loaded machine looks like.
TEST_F(BackgroundWorkTest, HeadlessDeliveryFramesDoNotDependOnHowLongTheWorkTakes) {
    for (auto delay : {0ms, 40ms}) {
        SCOPED_TRACE(delay.count());
        // Sets the frame count back to 0, so both delays are held to the same frame numbers.
        Application::Reset();
        std::vector<std::int64_t> delivered;
        StartNoting(delay, delivered);  // between frames: due in the frame that runs next
        int service = app().AddFrameService([&] {
            if (app().frameCount() == 2) {
                StartNoting(delay, delivered);  // inside frame 2: due in frame 3
            }
        });
        // Results come back before the continuation queue and the services.
        std::vector<std::string> order;
        app().AddFrameService([&] { order.push_back("input"); }, FramePhase::Input);
        BackgroundWork::Start([] {}, [&] { order.push_back("result"); });
        asio::post(app().io(), [&] { order.push_back("continuation"); });
        Frames(5);
        app().RemoveFrameService(service);
        // Frame 0 has to wait for the 40 ms worker to get this result; taking only finished work
        // would move the delivery to a later frame.
        EXPECT_EQ(delivered, (std::vector<std::int64_t>{0, 3}));
        EXPECT_EQ(order[0], "input");
        EXPECT_EQ(order[1], "result");
        EXPECT_EQ(order[2], "continuation");
        EXPECT_EQ(BackgroundWork::PendingCount(), 0u);
    }
}

TEST_F(BackgroundWorkTest, ABurstIsSpreadOverFramesInStartOrder) {
    constexpr std::size_t kPerFrame = BackgroundWork::kDeliveriesPerFrame;
    // Two full frames of deliveries and five more, so the burst needs three frames.
    const std::size_t count = 2 * kPerFrame + 5;
    std::vector<std::pair<std::size_t, std::int64_t>> delivered;  // start index, frame
    // Starts the whole burst from inside frame 1, which makes frame 2 the first in which any of it
    // is due.
    int service = app().AddFrameService([&] {
        if (app().frameCount() == 1) {
            for (std::size_t i = 0; i < count; ++i) {
                BackgroundWork::Start([] {},
                                      [&, i] { delivered.emplace_back(i, app().frameCount()); });
            }
        }
    });
    Frames(6);
    app().RemoveFrameService(service);
    ASSERT_EQ(delivered.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(delivered[i].first, i);
        // The first kPerFrame results arrive in frame 2, index kPerFrame in frame 3, and the last
        // five, from index 2 * kPerFrame, in frame 4.
        EXPECT_EQ(delivered[i].second, 2 + static_cast<std::int64_t>(i / kPerFrame)) << i;
    }
}

TEST_F(BackgroundWorkTest, ADeliveryThatStartsMoreWorkGetsItBackInTheNextFrame) {
    std::vector<std::int64_t> frames;
    // Captures itself by reference in order to start itself again, so it must outlive the last
    // delivery. The size check ends the chain after three rounds.
    std::function<void()> again = [&] {
        frames.push_back(app().frameCount());
        if (frames.size() < 3) {
            BackgroundWork::Start([] {}, again);
        }
    };
    BackgroundWork::Start([] {}, again);
    Frames(5);
    // Were work started by a delivery taken in the same pass, frame 0 would appear more than once.
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_F(BackgroundWorkTest, RealtimeFramesDeliverWhatHasFinishedAndNeverWait) {
    Platform::Settings().realtime = true;
    std::promise<void> release;
    // A shared_future can be copied into the work function, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    bool delivered = false;
    BackgroundWork::Start([released] { released.wait(); }, [&] { delivered = true; });
    Frames(3);  // the work is blocked: a waiting frame would never return
    EXPECT_FALSE(delivered);
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Delivery happens only inside a frame, so frames must keep running. How many are needed
    // depends on the worker, hence a limit in time and not in frames.
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        app().RunFrame();
    }
    EXPECT_TRUE(delivered);
}

TEST_F(BackgroundWorkTest, FailedWorkIsLoggedAndStillDeliveredAndAResetDropsResults) {
    bool failedDelivered = false;
    BackgroundWork::Start([] { throw std::runtime_error("disk on fire"); },
                          [&] { failedDelivered = true; });
    // One frame is enough: the work was started before it and is due in it, exception or not.
    app().RunFrame();
    EXPECT_TRUE(failedDelivered);
    EXPECT_TRUE(Logged(log::Level::Error, "Exception in background work: disk on fire"));

    bool dropped = false;
    BackgroundWork::Start([] { std::this_thread::sleep_for(10ms); }, [&] { dropped = true; });
    // The work may still be asleep here. Its result must be forgotten at once, and the two frames
    // below give a stray delivery the chance to show itself.
    Application::Reset();
    EXPECT_EQ(BackgroundWork::PendingCount(), 0u);
    Frames(2);
    EXPECT_FALSE(dropped);
}

}  // namespace
}  // namespace engine::testing
