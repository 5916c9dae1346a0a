/*
 * Checks that input is queued first and takes effect one frame at a time. Calls such as PressKey
 * or MovePointer add events, BeginFrame applies the queue and returns its events, and the getters
 * then answer for that frame. Held state lasts until a release, while presses, movement, scrolling
 * and typed text belong to one frame. The last test lets Application::RunFrame take the queue in
 * place of BeginFrame.
 */
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/input/Input.h"

namespace engine {
namespace {

// Input is reached through static functions, so its state is shared by all tests and is reset on
// both sides of each one.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override { Input::Reset(); }
    void TearDown() override { Input::Reset(); }
};

TEST_F(InputTest, KeysAreHeldBetweenTheirDownAndUpFrames) {
    Input::PressKey("a");
    EXPECT_FALSE(Input::GetKey("a")) << "queued events wait for the next frame";
    EXPECT_EQ(Input::BeginFrame().size(), 1u);
    EXPECT_TRUE(Input::GetKey("a"));
    EXPECT_TRUE(Input::GetKeyDown("a"));
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), -1);

    Input::PressKey("a");  // a repeat while held is not a new press
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKey("a"));
    EXPECT_FALSE(Input::GetKeyDown("a"));

    Input::PressKey("right");
    Input::ReleaseKey("a");
    Input::BeginFrame();
    EXPECT_TRUE(Input::GetKeyUp("a"));
    EXPECT_FALSE(Input::GetKey("a"));
    // a and right changed within one frame; with a released, only the positive direction counts.
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 1);

    Input::PressKey("a");
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), 0) << "both directions cancel";
    Input::PressKey("w");
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 1);
    // An unknown axis name reads as 0.
    EXPECT_FLOAT_EQ(Input::GetAxis("Nonsense"), 0);
}

TEST_F(InputTest, PointerAxesAreTheMovementOfOneFrame) {
    Input::MovePointer({100, 100});
    // Sets the starting point, so that the next frame's movement is measured from (100, 100).
    Input::BeginFrame();
    Input::PressPointer({100, 100});
    Input::MovePointer({110, 95});
    Input::MovePointer({130, 90});
    EXPECT_EQ(Input::BeginFrame().size(), 3u) << "every event is handed on, in order";
    // The two moves add up: 10 + 20 in x, and -5 - 5 in y.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 30);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -10);
    EXPECT_TRUE(Input::pointerHeld());
    EXPECT_EQ(Input::pointerPosition(), (Vec2{130, 90}));

    Input::ReleasePointer({130, 90});
    Input::BeginFrame();
    EXPECT_FALSE(Input::pointerHeld());
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 0);
}

TEST_F(InputTest, WheelAndMouseButtonsLastTheirFrames) {
    Input::Scroll({5, 5}, {0, 2});
    Input::Scroll({5, 5}, {1, -0.5f});
    Input::PressMouseButton(1);
    Input::BeginFrame();
    // Only the vertical parts are summed: 2 - 0.5 = 1.5. The sideways 1 of the second event is
    // left out.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 1.5f);
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::pointerHeld()) << "a right button is no pointer press";

    Input::ReleaseMouseButton(1);
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0);
    EXPECT_FALSE(Input::GetMouseButton(1));
}

TEST_F(InputTest, TypedTextCollectsForOneFrame) {
    Input::TypeText("ab");
    Input::TypeText("你好");
    Input::BeginFrame();
    EXPECT_EQ(Input::frameText(), "ab你好");
    Input::BeginFrame();
    EXPECT_EQ(Input::frameText(), "");
}

TEST_F(InputTest, EveryFrameTakesTheQueueWithoutAnEventSystem) {
    Application::Reset();
    Input::PressKey("space");
    Application::Instance().RunFrame();
    EXPECT_TRUE(Input::GetKeyDown("space"));
    EXPECT_EQ(Input::frameEvents().size(), 1u);
    Application::Instance().RunFrame();
    // The key stays held without a new event.
    EXPECT_TRUE(Input::GetKey("space"));
    EXPECT_TRUE(Input::frameEvents().empty()) << "each event is handed on once";
    Application::Reset();
    EXPECT_FALSE(Input::GetKey("space")) << "a reset forgets the input too";
}

}  // namespace
}  // namespace engine
