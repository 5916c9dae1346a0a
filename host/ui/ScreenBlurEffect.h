#pragma once

#include <functional>
#include <memory>

#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/PostProcessEffect.h"
#include "engine/render/RenderTarget.h"

// The parameters of one blur request.
struct BlurData {
    float blur_size = 0;
    int blur_iteration = 0;
    int blur_down_sample = 0;
    float blur_spread = 0;
};

// A camera effect that, on request, makes one blurred and down-sampled copy of the next
// frame the camera draws and hands it to a callback; the frame shown is the camera's
// own, unchanged. The blur runs `blur_iteration` pairs of the blur material's passes
// (0 along rows, 1 along columns) over the frame down-sampled by `blur_down_sample`,
// the material's "_BlurSize" growing with each pair. It is idle (disabled) until a
// request comes, and disables itself again once the request is served.
class ScreenBlurEffect : public engine::PostProcessEffect {
    CORVANE_COMPONENT("ScreenBlurEffect")

  public:
    using Callback = std::function<void(const std::shared_ptr<engine::RenderTarget>&)>;

    static constexpr int BLUR_HOR_PASS = 0;
    static constexpr int BLUR_VER_PASS = 1;

    bool is_support = false;
    std::shared_ptr<engine::RenderTarget> final_blur_rt;
    std::shared_ptr<engine::RenderTarget> temp_rt;
    std::shared_ptr<engine::Material> blur_mat;
    bool open = false;
    float blur_size = 1;
    int blur_iteration = 4;
    float blur_spread = 1;
    int cur_iterate_num = 1;
    int blur_down_sample = 4;
    bool render_blur_screenShot = false;
    Callback blur_callback;

    // Takes the request's values (the defaults for null: size 1, four iterations,
    // down-sample 4, spread 1), marks it pending with its callback and enables the
    // effect. A later request before the frame replaces it.
    void EnableBlurRender(const BlurData* data, Callback callback);
    // Drops the pending request and disables the effect; the callback stays stored and
    // is never called for it.
    void DisabledBlurRender();
    // Calls the stored callback with a copy of the blurred image, valid only during the
    // call (released when it returns), then forgets the callback.
    void GetBlurScreenShot();

    void OnCreate() override;
    void OnRenderImage(const engine::RenderTarget& source,
                       engine::RenderTarget& destination) override;
};

// Marks an object as one to keep out of screen blurs; nothing looks for it.
class DisableBlur : public engine::Component {
    CORVANE_COMPONENT("DisableBlur")
};
