/*
 * Chooses where a run draws and plays, then runs the application's frame loop. RunOutput installs
 * the process-wide render and audio backends in its constructor and takes them down in its
 * destructor, so it has to live around RunFrames. A screenshot is taken from inside the loop by a
 * frame service that counts the frames.
 */
#include "apps/corvane/FrameLoop.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/audio/SdlMixerAudioBackend.h"
#include "engine/core/Application.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/Png.h"
#include "engine/render/SdlRenderBackend.h"
#include "engine/render/SdlWindow.h"

namespace corvane_app {

// Keeps a reference, so the options must outlive this object. With neither output requested, ok()
// stays true and the destructor has nothing to undo.
RunOutput::RunOutput(const CommonOptions& options) : options_(options) {
    if (options.window || !options.screenshot.empty()) {
        started_ = Start();
        ok_ = started_;
    }
}

RunOutput::~RunOutput() {
    if (!started_) {
        return;
    }
    if (options_.window) {
        engine::Audio::SetBackend(nullptr);
        engine::SdlWindow::Close();
        return;
    }
    // Undoes Start in reverse: the renderer is detached before its backend is removed.
    engine::CanvasRenderer::Detach();
    engine::RenderBackend::Install(nullptr);
}

// The window, or offscreen frames for a screenshot. False with a message on stderr when
// that cannot start.
bool RunOutput::Start() {
    const CommonOptions& options = options_;
    std::string error;
    if (options.window) {
        if (!engine::SdlWindow::Open("Corvane", options.windowWidth, options.windowHeight, error)) {
            std::fprintf(stderr, "--window: %s\n", error.c_str());
            return false;
        }
        // Sound is heard in a window; without an audio device the game plays on silently.
        if (auto mixer = engine::SdlMixerAudioBackend::Open(error)) {
            engine::Audio::SetBackend(std::move(mixer));
        } else {
            std::fprintf(stderr, "--window: no sound: %s\n", error.c_str());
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

int RunFrames(const CommonOptions& options) {
    engine::Application& app = engine::Application::Instance();
    if (options.screenshot.empty()) {
        return app.Run(options.frames);
    }
    int drawn = 0;
    bool written = false;
    bool failed = false;
    // The service captures local variables by reference, so it must be removed before this
    // function returns.
    const int service = app.AddFrameService(
        [&] {
            // Counts until a picture is written or has failed. With --screenshot-frame 3 the first
            // two calls stop here and the third goes on.
            if (written || failed || ++drawn != options.screenshotFrame) {
                return;
            }
            std::shared_ptr<engine::RenderTarget> frame =
                engine::RenderBackend::Current().ReadFrame();
            // Preset for a null frame, in which case WritePng is not called.
            std::string why = "the frame cannot be read back";
            if (frame && engine::WritePng(*frame, options.screenshot, why)) {
                written = true;
            } else {
                std::fprintf(stderr, "--screenshot: %s\n", why.c_str());
                failed = true;
            }
            // A frame limit or a window decides the end of the run itself; otherwise the picture
            // was its only purpose.
            if (!options.frames && !options.window) {
                app.Quit(failed ? 1 : 0);
            }
        },
        engine::FramePhase::Render);
    int status = app.Run(options.frames);
    app.RemoveFrameService(service);
    if (!written && !failed) {
        std::fprintf(stderr, "--screenshot: the run ended after %d frames, before frame %d\n",
                     drawn, options.screenshotFrame);
        failed = true;
    }
    // A failed screenshot turns status 0 into 1, while a nonzero status from the run is kept.
    return failed && status == 0 ? 1 : status;
}

}  // namespace corvane_app
