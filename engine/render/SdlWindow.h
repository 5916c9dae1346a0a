#pragma once

#include <string>

struct SDL_Window;

namespace engine {

// The desktop window of a player run. While it is open:
// - the canvas renderer draws every frame into it (SdlRenderBackend, windowed), at the
//   window's size, which is the screen's size (Screen);
// - when showing a frame waits for the display's refresh, the display paces realtime
//   frames (Application::pacedByDisplay), until frames keep coming quicker than any
//   refresh: then the frame loop's clock does;
// - its SDL events become the engine's input (SdlInput), queued first thing in each frame;
// - the system clipboard is the device's copy buffer (Device);
// - minimising it calls every pause hook with true, restoring it with false;
// - closing it (the window manager's close button, SDL's quit request) calls the pause
//   hooks with true, unless the application is already paused, and ends the run with
//   status 0; the world's destruction comes after, when its owner tears it down.
class SdlWindow {
  public:
    // Opens the window with a client area of `width` x `height` pixels; false with `error`
    // set when no window can be opened (no display, no video driver).
    static bool Open(const std::string& title, int width, int height, std::string& error);
    // Closes the window: the renderer is detached, the headless backend and the copy buffer
    // in memory are back. Nothing happens when none is open.
    static void Close();
    static bool IsOpen();
    // The open window (null when none is), for what needs SDL's own handle.
    static SDL_Window* Handle();
};

}  // namespace engine
