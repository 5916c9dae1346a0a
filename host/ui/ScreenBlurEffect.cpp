/*
 * Takes one blurred, reduced copy of the rendered frame on request and passes it to a callback,
 * while the picture on screen stays unblurred. EnableBlurRender stores the settings and the
 * callback and enables the effect; the next OnRenderImage that meets its conditions does the blur,
 * has GetBlurScreenShot deliver it, and disables the effect again. A request is therefore served
 * once, and another blur needs another call.
 */
#include "host/ui/ScreenBlurEffect.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"

CORVANE_REGISTER_COMPONENT(ScreenBlurEffect, engine::Field("open", &ScreenBlurEffect::open),
                           engine::Field("blur_size", &ScreenBlurEffect::blur_size),
                           engine::Field("blur_iteration", &ScreenBlurEffect::blur_iteration),
                           engine::Field("blur_spread", &ScreenBlurEffect::blur_spread),
                           engine::Field("blur_down_sample", &ScreenBlurEffect::blur_down_sample));
[[maybe_unused]] static const bool kDisableBlurRegistered =
    engine::ComponentRegistry::Register<DisableBlur>();

void ScreenBlurEffect::OnCreate() {
    is_support = engine::PostProcessEffect::SupportedByDevice();
    // Starts disabled, as there is nothing to do until EnableBlurRender asks for a blur.
    SetEnabled(false);
}

void ScreenBlurEffect::EnableBlurRender(const BlurData* data, Callback callback) {
    if (data != nullptr && data->blur_down_sample < 1) {
        // The frame is divided by it: such a request is refused and changes nothing.
        engine::log::Error("ScreenBlurEffect: blur_down_sample must be at least 1, got " +
                           std::to_string(data->blur_down_sample) +
                           "; the blur request is refused");
        return;
    }
    if (data != nullptr) {
        blur_size = data->blur_size;
        blur_iteration = data->blur_iteration;
        blur_down_sample = data->blur_down_sample;
        blur_spread = data->blur_spread;
    } else {
        // Without data these fixed settings are used, replacing whatever a template or an earlier
        // request had set.
        blur_size = 1;
        blur_iteration = 4;
        blur_down_sample = 4;
        blur_spread = 1;
    }
    render_blur_screenShot = true;
    // A second request before the frame is rendered replaces the waiting callback, and the first
    // one is then not called.
    blur_callback = std::move(callback);
    SetEnabled(true);
}

void ScreenBlurEffect::DisabledBlurRender() {
    render_blur_screenShot = false;
    SetEnabled(false);
}

void ScreenBlurEffect::GetBlurScreenShot() {
    if (blur_callback) {
        // Moved out before the call, so a callback that makes a new request does not overwrite the
        // function that is running.
        Callback callback = std::move(blur_callback);
        blur_callback = nullptr;
        std::shared_ptr<engine::RenderTarget> copy;
        if (final_blur_rt != nullptr) {
            copy = engine::RenderTarget::Create(final_blur_rt->width(), final_blur_rt->height());
        }
        if (copy != nullptr) {
            engine::Blit(*final_blur_rt, *copy);
        }
        // The copy is null when there was no blurred target or none could be created, so the
        // callback must accept null. Release is called on it straight afterwards, so its content
        // is meant for use within the call.
        callback(copy);
        if (copy != nullptr) {
            copy->Release();
        }
    }
    blur_callback = nullptr;  // also one stored by the callback itself
}

void ScreenBlurEffect::OnRenderImage(const engine::RenderTarget& source,
                                     engine::RenderTarget& destination) {
    // Requests with a down-sample below 1 are refused; one set in a template is served
    // as 1. A frame smaller than the down-sample still gives one pixel.
    const int down = blur_down_sample >= 1 ? blur_down_sample : 1;
    if (open && is_support && blur_mat != nullptr && render_blur_screenShot) {
        // A 1920 by 1080 frame with a down-sample of 4 is blurred at 480 by 270. Integer division
        // would turn a width of 3 into 0, hence the lower bound of 1.
        const int w = std::max(1, source.width() / down), h = std::max(1, source.height() / down);
        final_blur_rt = engine::RenderTarget::Create(w, h);
        if (final_blur_rt != nullptr) {
            engine::Blit(source, *final_blur_rt);
            for (cur_iterate_num = 1; cur_iterate_num <= blur_iteration; ++cur_iterate_num) {
                // The blur widens with each round: size 1, spread 1 and four iterations give 2, 3,
                // 4 and 5. With no iterations the result is just the reduced frame.
                blur_mat->SetFloat(
                    "_BlurSize",
                    blur_size * (blur_spread * static_cast<float>(cur_iterate_num) + 1));
                temp_rt = engine::RenderTarget::Create(w, h);
                blur_mat->Apply(*final_blur_rt, *temp_rt, BLUR_HOR_PASS);
                // The second pass writes back into final_blur_rt, so each round starts from the
                // result of the one before and the last result ends up there.
                blur_mat->Apply(*temp_rt, *final_blur_rt, BLUR_VER_PASS);
                temp_rt->Release();
                temp_rt.reset();
            }
        }
        GetBlurScreenShot();
        // The destination gets the untouched source; only the callback sees the blur.
        engine::Blit(source, destination);
        if (final_blur_rt != nullptr) {
            final_blur_rt->Release();
            final_blur_rt.reset();
        }
        // Runs after the callback, so a request made from inside it is switched off as well.
        render_blur_screenShot = false;
        SetEnabled(false);
        return;
    }
    // When a condition is not met the frame passes through unchanged, and a waiting request keeps
    // its flag and callback.
    engine::Blit(source, destination);
}
