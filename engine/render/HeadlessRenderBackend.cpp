#include "engine/render/HeadlessRenderBackend.h"

namespace engine {

void HeadlessRenderBackend::BeginFrame(int width, int height, Color clear) {
    width_ = width;
    height_ = height;
    clear_ = clear;
}

void HeadlessRenderBackend::EndFrame() {
    finished_ = true;
}

std::shared_ptr<RenderTarget> HeadlessRenderBackend::ReadFrame() {
    if (!finished_) {
        return nullptr;
    }
    std::shared_ptr<RenderTarget> frame = RenderTarget::Create(width_, height_);
    if (frame) {
        frame->Clear(clear_);
    }
    return frame;
}

}  // namespace engine
