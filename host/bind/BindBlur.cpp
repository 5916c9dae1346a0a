// Script registration of the screen blur: ScreenBlurEffect and BlurData (global scope).
// Scripts ask a camera's effect for one blurred copy of the next frame, to lay behind a
// popup. The effect hands its callback a working image that is released as soon as the
// callback returns, so the script receives a texture of its own made from it, which an
// image can show for as long as the script keeps it.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding/core/Stack.h"
#include "engine/assets/Asset.h"
#include "engine/log/Log.h"
#include "engine/render/Material.h"
#include "host/bind/Surface.h"
#include "host/ui/ScreenBlurEffect.h"

namespace Corvane {

void BindScreenBlurEffect(binding::Registry& reg) {
    using binding::ClassBuilder;
    using B = ScreenBlurEffect;
    using D = BlurData;

    ClassBuilder<D>(reg, "BlurData")
        .Constructor(
            +[] { return std::make_shared<D>(); },
            +[](float size, int iterations, int downSample, float spread) {
                return std::make_shared<D>(D{size, iterations, downSample, spread});
            })
        .Property(
            "blur_size", +[](D& d) { return d.blur_size; }, +[](D& d, float v) { d.blur_size = v; })
        .Property(
            "blur_iteration", +[](D& d) { return d.blur_iteration; },
            +[](D& d, int v) { d.blur_iteration = v; })
        .Property(
            "blur_down_sample", +[](D& d) { return d.blur_down_sample; },
            +[](D& d, int v) { d.blur_down_sample = v; })
        .Property(
            "blur_spread", +[](D& d) { return d.blur_spread; },
            +[](D& d, float v) { d.blur_spread = v; });

    ClassBuilder<B, engine::Component>(reg, "ScreenBlurEffect")
        .Method(
            "EnableBlurRender",
            +[](B& b, D* data, std::optional<binding::LuaFunction> fn) {
                // A frame cannot be divided into fewer than one pixel per block; such a
                // request is the caller's mistake and is refused before it is stored.
                if (data != nullptr && data->blur_down_sample < 1) {
                    throw std::invalid_argument(
                        "ScreenBlurEffect.EnableBlurRender: blur_down_sample must be at least 1, "
                        "got " +
                        std::to_string(data->blur_down_sample));
                }
                B::Callback callback;
                if (fn && fn->IsValid()) {
                    callback =
                        [fn = std::move(*fn)](const std::shared_ptr<engine::RenderTarget>& image) {
                            std::shared_ptr<engine::Texture> texture;
                            if (image != nullptr && !image->released()) {
                                texture = std::make_shared<engine::Texture>(
                                    "blur", "", image->width(), image->height(), image->pixels());
                            }
                            // The copy is made while the frame is drawn: a failing
                            // script is reported, and the frame goes on.
                            try {
                                fn.Call(texture);
                            } catch (const std::exception& e) {
                                engine::log::Error(
                                    std::string("ScreenBlurEffect: the blur callback failed: ") +
                                    e.what());
                            }
                        };
                }
                b.EnableBlurRender(data, std::move(callback));
            })
        .Method(
            "DisabledBlurRender", +[](B& b) { b.DisabledBlurRender(); })
        // The effect blurs with the engine's two-pass separable blur; a camera set up in a
        // scene file has no material until a script gives it this one.
        .Method(
            "UseBlurMaterial", +[](B& b) { b.blur_mat = std::make_shared<engine::BlurMaterial>(); })
        .Property(
            "hasMaterial", +[](B& b) { return b.blur_mat != nullptr; })
        .Property(
            "pending", +[](B& b) { return b.render_blur_screenShot; })
        .Property(
            "open", +[](B& b) { return b.open; }, +[](B& b, bool v) { b.open = v; })
        .Property(
            "is_support", +[](B& b) { return b.is_support; });
}

}  // namespace Corvane
