/*
 * Builds SDL events by hand, passes them through SdlInput::Translate and compares what arrives in
 * the engine's input queue with a list of short text lines. A test first sends its events and then
 * calls Taken, which begins a frame and turns that frame's events into lines; questions about held
 * buttons or typed text come after that, since they describe the frame just begun. Input is static
 * state, so the fixture resets it around each test. Window events are judged by the WindowSignal
 * that Translate returns, not by the queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "engine/input/Input.h"
#include "engine/input/SdlInput.h"

namespace engine {
namespace {

// SDL events as a window would deliver them, turned into the engine's input for a
// window of 100 x 50 pixels.
class SdlInputTest : public ::testing::Test {
  protected:
    // Input outlives a single test, so a pointer or button left held by one would still count as
    // held in the next.
    void SetUp() override { Input::Reset(); }
    void TearDown() override { Input::Reset(); }

    // The size serves two conversions: it scales finger fractions to pixels and turns rows upside
    // down. A finger at (0.5, 0) becomes x 0.5 * 100 = 50 and y 49 - 0 = 49.
    WindowSignal Send(const SDL_Event& e) { return input.Translate(e, {100, 50}); }

    // With `which` at 0 the event counts as a real mouse; SDL_TOUCH_MOUSEID marks one that SDL
    // made up from a touch.
    static SDL_Event Button(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        e.button.which = which;
        return e;
    }
    // SDL gives finger positions as fractions of the window from 0 to 1, unlike the pixel
    // positions of the mouse.
    static SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
    // A `repeat` other than 0 marks the events SDL sends while a key stays down.
    static SDL_Event Key(Uint32 type, SDL_Keycode key, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        e.key.repeat = repeat;
        return e;
    }

    // The queued events, taken as a frame takes them, one line each.
    std::vector<std::string> Taken() {
        // Casting to int drops the fraction, so expected lines hold whole pixels. An event kind
        // without a case below would add no line.
        std::vector<std::string> out;
        for (const InputEvent& e : Input::BeginFrame()) {
            using K = InputEvent::Kind;
            switch (e.kind) {
                case K::PointerDown:
                case K::PointerMove:
                case K::PointerUp:
                    out.push_back(std::string(e.kind == K::PointerDown ? "down "
                                              : e.kind == K::PointerUp ? "up "
                                                                       : "move ") +
                                  std::to_string(e.pointerId) + " " +
                                  std::to_string(static_cast<int>(e.position.x)) + "," +
                                  std::to_string(static_cast<int>(e.position.y)));
                    break;
                case K::Scroll:
                    out.push_back("scroll " + std::to_string(static_cast<int>(e.scroll.y)));
                    break;
                case K::KeyDown:
                    out.push_back("key down " + e.key);
                    break;
                case K::KeyUp:
                    out.push_back("key up " + e.key);
                    break;
                case K::Text:
                    out.push_back("text " + e.text);
                    break;
            }
        }
        return out;
    }

    // One translator serves the whole test, because the pairing of finger and pointer has to last
    // from a finger's down to its up.
    SdlInput input;
};

using Lines = std::vector<std::string>;

// The left button yields two events, a pointer event and a key event named "mouse 0"; the right
// one yields only "mouse 1".
TEST_F(SdlInputTest, MouseButtonsMoveAndWheel) {
    // Window rows count from the top, the engine's from the bottom: row 0 is y 49.
    Send(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 0));
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 30;
    move.motion.y = 49;
    Send(move);
    Send(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 49));
    Send(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 5));
    Send(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 5, 5));  // no engine name: dropped
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // The amount comes from preciseY, as the integer y stays 0 here. The flipped direction negates
    // it, so 2 arrives as -2.
    wheel.wheel.preciseY = 2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    Send(wheel);
    EXPECT_EQ(Taken(), (Lines{"down 0 10,49", "key down mouse 0", "move 0 30,0", "up 0 30,0",
                              "key up mouse 0", "key down mouse 1", "scroll -2"}));
    // The right button was never released, so it is still held; pointer 0 went down and up before
    // the frame began.
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_FALSE(Input::pointerHeld(0));
}

TEST_F(SdlInputTest, TouchesTakeTheLowestFreePointerAndSynthesisedMouseIsDropped) {
    Send(Finger(SDL_FINGERDOWN, 7, 0.5f, 0.0f));
    // If this came through, the one touch would also press "mouse 0" and put a second down at
    // 50,49.
    Send(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 0, SDL_TOUCH_MOUSEID));
    Send(Finger(SDL_FINGERDOWN, 9, 0.1f, 0.5f));
    Send(Finger(SDL_FINGERUP, 7, 0.5f, 0.0f));
    Send(Finger(SDL_FINGERDOWN, 11, 0.2f, 0.2f));  // takes 0 again, 9 keeps 1
    Send(Finger(SDL_FINGERMOTION, 9, 0.3f, 0.5f));
    // Finger 9 sits at row 0.5 * 50 = 25 from the top, which is y 49 - 25 = 24.
    EXPECT_EQ(Taken(), (Lines{"down 0 50,49", "down 1 10,24", "up 0 50,49", "down 0 20,39",
                              "move 1 30,24"}));
    // Finger 11 holds pointer 0 now; finger 7, which had it first, is up.
    EXPECT_TRUE(Input::pointerHeld(0));
    EXPECT_TRUE(Input::pointerHeld(1));
}

TEST_F(SdlInputTest, KeysByLowerCaseNameWithoutRepeatsAndText) {
    Send(Key(SDL_KEYDOWN, SDLK_a));
    // Repeat 1, so it is dropped: the expected list has a single "key down a".
    Send(Key(SDL_KEYDOWN, SDLK_a, 1));
    Send(Key(SDL_KEYDOWN, SDLK_LSHIFT));
    Send(Key(SDL_KEYDOWN, SDLK_RETURN));
    Send(Key(SDL_KEYUP, SDLK_a));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The text field is a fixed array inside the event; SDL_strlcpy stays within it and ends it
    // with a zero.
    SDL_strlcpy(text.text.text, "你好", sizeof text.text.text);
    Send(text);
    for (SDL_Keycode key : {SDLK_LEFT, SDLK_BACKSPACE, SDLK_ESCAPE, SDLK_SPACE, SDLK_TAB, SDLK_7}) {
        Send(Key(SDL_KEYDOWN, key));
    }
    EXPECT_EQ(Taken(), (Lines{"key down a", "key down left shift", "key down return", "key up a",
                              "text 你好", "key down left", "key down backspace", "key down escape",
                              "key down space", "key down tab", "key down 7"}));
    EXPECT_EQ(Input::frameText(), "你好");
}

TEST_F(SdlInputTest, WindowEventsBecomeSignals) {
    // `windowEvent` matters only for SDL_WINDOWEVENT, so the SDL_QUIT row leaves it 0. The focus
    // row pins that a window event without a signal of its own gives None.
    struct Case {
        Uint32 type;
        Uint8 windowEvent;
        WindowSignal signal;
    };
    for (const Case& c :
         {Case{SDL_QUIT, 0, WindowSignal::Close},
          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE, WindowSignal::Close},
          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED, WindowSignal::Minimised},
          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESTORED, WindowSignal::Restored},
          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED, WindowSignal::Resized},
          Case{SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, WindowSignal::None}}) {
        SDL_Event e{};
        e.type = c.type;
        e.window.event = c.windowEvent;
        EXPECT_EQ(Send(e), c.signal) << "event " << c.type << "/" << int(c.windowEvent);
    }
    // Signals travel through the return value alone; none of these events may leave input behind.
    EXPECT_TRUE(Taken().empty());
}

}  // namespace
}  // namespace engine
