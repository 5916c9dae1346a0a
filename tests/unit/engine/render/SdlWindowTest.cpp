/*
 * Drives the SDL window from end to end: events are pushed into SDL's queue, a frame of the
 * Application picks them up, and the effect is read back from the UI, the component hooks, the
 * clipboard or the frame shown. The fixture opens a 200x100 window for each test and afterwards
 * restores the state it touched, namely the window, Application, Device and Screen. An event has
 * no effect until a frame has run, so pushes and frames alternate in the tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/input/Input.h"
#include "engine/platform/Device.h"
#include "engine/render/HeadlessRenderBackend.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SdlWindow.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRect.h"
#include "engine/ui/Screen.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/widgets/Button.h"

namespace engine {
namespace {

// Writes its pause and destruction hooks into a journal.
class PauseJournal : public Component {
    CORVANE_COMPONENT("PauseJournal")
  public:
    // Borrowed, not owned. It has to be set before the first hook runs and the vector has to
    // outlive the component, because destruction writes to it too.
    std::vector<std::string>* journal = nullptr;
    void OnPause(bool paused) override { journal->push_back(paused ? "pause" : "resume"); }
    void OnDestroyed() override { journal->push_back("destroyed"); }
};

// The window on SDL's offscreen video driver: no display needed, and events are put into
// SDL's own queue as a desktop would deliver them.
class SdlWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL reads the variable when its video part starts, so it is set before Open; the 1
        // replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Application::Reset();
        Device::ResetForTests();
        std::string error;
        ASSERT_TRUE(SdlWindow::Open("test", 200, 100, error)) << error;
    }
    // Runs even when the assertion in SetUp failed or a test has already closed the window. The
    // screen size is put back because the window had changed it.
    void TearDown() override {
        SdlWindow::Close();
        Application::Reset();
        Device::ResetForTests();
        Screen::SetSize({1280, 720});
    }

    // A failed ASSERT returns only from this helper; the calling test goes on.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Coordinates are in window pixels with y counted from the top, unlike the layout's y, which
    // counts from the bottom.
    static void PushButton(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    static void PushWindow(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        Push(e);
    }
    static void Frame() { Application::Instance().RunFrame(); }
};

TEST_F(SdlWindowTest, DrawsAtTheWindowSizeAndClicksThroughSdlEvents) {
    EXPECT_EQ(Screen::size(), Vec2(200, 100));
    SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
    SceneObject* root = SceneObject::Create("Canvas");
    root->AddComponent<Canvas>();
    root->AddComponent<CanvasHitTester>();
    SceneObject* b = SceneObject::Create("button", root);
    Image* image = b->AddComponent<Image>();
    LayoutRect* r = image->rect();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetAnchoredPosition({0, 0});
    r->SetSizeDelta({50, 20});  // the window's bottom-left corner: rows 80..99 from the top
    int clicks = 0;
    b->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
    Frame();

    PushButton(SDL_MOUSEBUTTONDOWN, 150, 10);  // top right: misses
    // Press and release go into separate frames, so the button sees the pointer held down in
    // between.
    Frame();
    PushButton(SDL_MOUSEBUTTONUP, 150, 10);
    Frame();
    EXPECT_EQ(clicks, 0);
    PushButton(SDL_MOUSEBUTTONDOWN, 10, 90);
    Frame();
    PushButton(SDL_MOUSEBUTTONUP, 10, 90);
    Frame();
    EXPECT_EQ(clicks, 1);

    // What was shown is the canvas at the window's size.
    std::shared_ptr<RenderTarget> shown = RenderBackend::Current().ReadFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 200);
    EXPECT_EQ(shown->height(), 100);
    // Four bytes a pixel, rows from the top: row 95, column 10 starts at byte (95 * 200 + 10) * 4
    // = 76040, its red channel. The point lies inside the button's columns 0..49 and rows 80..99.
    const std::uint8_t* button = &shown->pixels()[(95 * 200 + 10) * 4];
    EXPECT_GT(button[0], 200) << "the button (tinted by its colour transition)";
    EXPECT_EQ(shown->pixels()[(10 * 200 + 150) * 4], 0) << "the clear colour";
}

TEST_F(SdlWindowTest, TheScreenFollowsTheWindowsSize) {
    SDL_Window* window = SdlWindow::Handle();
    ASSERT_NE(window, nullptr);
    SDL_SetWindowSize(window, 120, 90);
    // One frame is enough both to take over the new size and to draw with it.
    Frame();
    EXPECT_EQ(Screen::size(), Vec2(120, 90));
    std::shared_ptr<RenderTarget> shown = RenderBackend::Current().ReadFrame();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 120) << "the frame after the resize is drawn at the new size";
    EXPECT_EQ(shown->height(), 90);
}

TEST_F(SdlWindowTest, MinimisePausesCloseEndsTheRunAfterThePauseHook) {
    std::vector<std::string> journal;
    SceneObject::Create("o")->AddComponent<PauseJournal>()->journal = &journal;
    Application& app = Application::Instance();

    PushWindow(SDL_WINDOWEVENT_MINIMIZED);
    Frame();
    PushWindow(SDL_WINDOWEVENT_RESTORED);
    Frame();
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_FALSE(app.quitRequested());

    // Minimised, then closed: paused once; the close and SDL's quit after it end it once.
    PushWindow(SDL_WINDOWEVENT_MINIMIZED);
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    // Two frames have run already. The three queued events are handled in the third, so Run
    // returns long before its limit of 100.
    EXPECT_EQ(app.Run(100), 0);
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(app.frameCount(), 3) << "the run stops after the frame that saw the close";
    SdlWindow::Close();
    // Destroys the component while the journal still exists. Left to TearDown, OnDestroyed would
    // write to a vector that has gone out of scope.
    Application::Reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "resume", "pause", "destroyed"}));
}

TEST_F(SdlWindowTest, CopyBufferIsTheSystemClipboardWhileOpen) {
    Device::SetCopyBuffer("复制 copied");
    // SDL hands over a copy that the caller has to release with SDL_free.
    char* text = SDL_GetClipboardText();
    EXPECT_STREQ(text, "复制 copied");
    SDL_free(text);
    // Set past Device, so the next check shows that CopyBuffer asks the system clipboard and not a
    // copy of its own.
    SDL_SetClipboardText("from the desktop");
    EXPECT_EQ(Device::CopyBuffer(), "from the desktop");

    SdlWindow::Close();
    EXPECT_FALSE(SdlWindow::IsOpen());
    // Closing makes the headless backend current again, so later frames still have something to
    // draw to.
    EXPECT_NE(dynamic_cast<HeadlessRenderBackend*>(&RenderBackend::Current()), nullptr);
    EXPECT_EQ(Device::CopyBuffer(), "from the desktop") << "kept after the window";
    Device::SetCopyBuffer("later");
    EXPECT_EQ(Device::CopyBuffer(), "later");
}

}  // namespace
}  // namespace engine
