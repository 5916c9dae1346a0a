#include "apps/corvane/FrameLoop.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/Png.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/render/SdlWindow.h"

namespace corvane_app {
namespace {

// Where the frames are drawn: the window, or offscreen for a screenshot. False with a
// message on stderr when that cannot start.
bool StartDrawing(const CommonOptions& options) {
    std::string error;
    if (options.window) {
        if (!engine::SdlWindow::Open("Corvane", options.windowWidth, options.windowHeight, error)) {
            std::fprintf(stderr, "--window: %s\n", error.c_str());
            return false;
        }
        return true;
    }
    std::unique_ptr<engine::SdlRenderBackend> sdl =
        engine::SdlRenderBackend::CreateOffscreen(error);
    if (!sdl) {
        std::fprintf(stderr, "--screenshot: %s\n", error.c_str());
        return false;
    }
    engine::RenderBackend::Install(std::move(sdl));
    engine::CanvasRenderer::Attach();
    return true;
}

void StopDrawing(const CommonOptions& options) {
    if (options.window) {
        engine::SdlWindow::Close();
        return;
    }
    engine::CanvasRenderer::Detach();
    engine::RenderBackend::Install(nullptr);
}

}  // namespace

int RunFrames(const CommonOptions& options) {
    engine::Application& app = engine::Application::Instance();
    if (options.screenshot.empty() && !options.window) {
        return app.Run(options.frames);
    }
    if (!StartDrawing(options)) {
        return 1;
    }
    if (options.screenshot.empty()) {
        const int status = app.Run(options.frames);
        StopDrawing(options);
        return status;
    }
    int drawn = 0;
    bool written = false;
    bool failed = false;
    const int service = app.AddFrameService(
        [&] {
            if (written || failed || ++drawn != options.screenshotFrame) {
                return;
            }
            std::shared_ptr<engine::RenderTarget> frame =
                engine::RenderBackend::Current().ReadFrame();
            std::string why = "the frame cannot be read back";
            if (frame && engine::WritePng(*frame, options.screenshot, why)) {
                written = true;
            } else {
                std::fprintf(stderr, "--screenshot: %s\n", why.c_str());
                failed = true;
            }
            if (!options.frames && !options.window) {
                app.Quit(failed ? 1 : 0);
            }
        },
        engine::FramePhase::Render);
    int status = app.Run(options.frames);
    app.RemoveFrameService(service);
    StopDrawing(options);
    if (!written && !failed) {
        std::fprintf(stderr, "--screenshot: the run ended after %d frames, before frame %d\n",
                     drawn, options.screenshotFrame);
        failed = true;
    }
    return failed && status == 0 ? 1 : status;
}

}  // namespace corvane_app
