#include "apps/corvane/FrameLoop.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/Png.h"
#include "engine/render/SdlRenderBackend.h"

namespace corvane_app {

int RunFrames(const CommonOptions& options) {
    engine::Application& app = engine::Application::Instance();
    if (options.screenshot.empty()) {
        return app.Run(options.frames);
    }
    std::string error;
    std::unique_ptr<engine::SdlRenderBackend> sdl =
        engine::SdlRenderBackend::CreateOffscreen(error);
    if (!sdl) {
        std::fprintf(stderr, "--screenshot: %s\n", error.c_str());
        return 1;
    }
    engine::RenderBackend::Install(std::move(sdl));
    engine::CanvasRenderer::Attach();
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
            if (!options.frames) {
                app.Quit(failed ? 1 : 0);
            }
        },
        engine::FramePhase::Render);
    int status = app.Run(options.frames);
    app.RemoveFrameService(service);
    engine::CanvasRenderer::Detach();
    engine::RenderBackend::Install(nullptr);
    if (!written && !failed) {
        std::fprintf(stderr, "--screenshot: the run ended after %d frames, before frame %d\n",
                     drawn, options.screenshotFrame);
        failed = true;
    }
    return failed && status == 0 ? 1 : status;
}

}  // namespace corvane_app
