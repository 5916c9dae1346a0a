#include "engine/render/SdlWindow.h"

#include <chrono>
#include <memory>

#include <SDL.h>

#include "engine/core/Application.h"
#include "engine/input/SdlInput.h"
#include "engine/platform/Device.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/ui/Screen.h"

namespace engine {
namespace {

struct OpenWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int service = -1;
    SdlInput input;
    bool pausedByWindow = false;
    bool closed = false;
    // Telling a display that waits from one that only says it does (see Pump).
    std::chrono::steady_clock::time_point lastPump{};
    int quickFrames = 0;
    std::chrono::microseconds quickFrame{8333};  // half a refresh of the display
};

// Frames that came quicker than half a refresh of the display (60 Hz when it does not say),
// in a row, that show the display does not wait for its refresh after all.
constexpr int kQuickFramesToUnpace = 10;

std::unique_ptr<OpenWindow>& Current() {
    static std::unique_ptr<OpenWindow> open;
    return open;
}

Vec2 PixelSize(const OpenWindow& w) {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    return {static_cast<float>(width), static_cast<float>(height)};
}

// A display said to wait for its refresh paces the frames (Application::pacedByDisplay);
// some drivers say so and do not wait (SDL's offscreen one), so frames that keep coming
// quicker than any refresh hand the pacing back to the frame loop's clock for good.
void CheckPacing(OpenWindow& w, Application& app) {
    const auto now = std::chrono::steady_clock::now();
    if (app.pacedByDisplay && w.lastPump != std::chrono::steady_clock::time_point{}) {
        w.quickFrames = now - w.lastPump < w.quickFrame ? w.quickFrames + 1 : 0;
        if (w.quickFrames >= kQuickFramesToUnpace) {
            app.pacedByDisplay = false;
        }
    }
    w.lastPump = now;
}

void Pump(OpenWindow& w) {
    Application& app = Application::Instance();
    CheckPacing(w, app);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (w.input.Translate(event, Screen::size())) {
            case WindowSignal::Close:
                if (!w.closed) {
                    w.closed = true;
                    if (!app.paused()) {
                        app.Pause(true);
                    }
                    app.Quit(0);
                }
                break;
            case WindowSignal::Minimised:
                if (!app.paused() && !w.closed) {
                    w.pausedByWindow = true;
                    app.Pause(true);
                }
                break;
            case WindowSignal::Restored:
                if (w.pausedByWindow && !w.closed) {
                    w.pausedByWindow = false;
                    app.Pause(false);
                }
                break;
            case WindowSignal::Resized:
                Screen::SetSize(PixelSize(w));
                break;
            case WindowSignal::None:
                break;
        }
    }
}

}  // namespace

bool SdlWindow::Open(const std::string& title, int width, int height, std::string& error) {
    if (Current()) {
        error = "a window is already open";
        return false;
    }
    std::unique_ptr<SdlRenderBackend> backend =
        SdlRenderBackend::CreateWindowed(title, width, height, error);
    if (!backend) {
        return false;
    }
    auto open = std::make_unique<OpenWindow>();
    open->window = backend->window();
    open->renderer = SDL_GetRenderer(open->window);
    Screen::SetSize(PixelSize(*open));
    Application::Instance().pacedByDisplay = backend->vsync();
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(open->window, &mode) == 0 && mode.refresh_rate > 0) {
        open->quickFrame = std::chrono::microseconds(500000 / mode.refresh_rate);
    }
    RenderBackend::Install(std::move(backend));
    CanvasRenderer::Attach();
    SDL_StartTextInput();
    OpenWindow* w = open.get();
    w->service = Application::Instance().AddFrameService([w] { Pump(*w); }, FramePhase::Events);
    Device::RouteCopyBuffer(
        [] {
            char* text = SDL_GetClipboardText();
            std::string copy = text != nullptr ? text : "";
            SDL_free(text);
            return copy;
        },
        [](std::string text) { SDL_SetClipboardText(text.c_str()); });
    Current() = std::move(open);
    return true;
}

void SdlWindow::Close() {
    std::unique_ptr<OpenWindow>& open = Current();
    if (!open) {
        return;
    }
    // The text in the system clipboard stays the copy buffer's after the window.
    const std::string copied = Device::CopyBuffer();
    Device::RouteCopyBuffer({}, {});
    Device::SetCopyBuffer(copied);
    Application::Instance().RemoveFrameService(open->service);
    Application::Instance().pacedByDisplay = false;
    CanvasRenderer::Detach();
    SDL_StopTextInput();
    RenderBackend::Install(nullptr);
    open.reset();
}

bool SdlWindow::IsOpen() {
    return Current() != nullptr;
}

SDL_Window* SdlWindow::Handle() {
    return Current() ? Current()->window : nullptr;
}

}  // namespace engine
