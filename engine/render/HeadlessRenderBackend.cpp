/*
 * Stands in for a real backend by remembering just the frame size and clear colours, and fills
 * whatever is read back with the colour of the current destination.
 */
#include "engine/render/HeadlessRenderBackend.h"

namespace engine {

void HeadlessRenderBackend::BeginFrame(int width, int height, Color clear) {
    width_ = width;
    height_ = height;
    clear_ = clear;
    inTarget_ = false;
}

void HeadlessRenderBackend::EndFrame() {
    finished_ = true;
    inTarget_ = false;
}

std::shared_ptr<RenderTarget> HeadlessRenderBackend::ReadFrame() {
    // Nothing can be read until a first frame has ended.
    if (!finished_) {
        return nullptr;
    }
    std::shared_ptr<RenderTarget> frame = RenderTarget::Create(width_, height_);
    if (frame) {
        frame->Clear(clear_);
    }
    return frame;
}

bool HeadlessRenderBackend::ReadPixels(RenderTarget& into) {
    if (into.released()) {
        return false;
    }
    into.Clear(inTarget_ ? targetClear_ : clear_);
    return true;
}

void HeadlessRenderBackend::BeginTarget(int, int, Color clear) {
    inTarget_ = true;
    targetClear_ = clear;
}

bool HeadlessRenderBackend::EndTarget(RenderTarget& target) {
    // Must read before leaving the target, or the pixels would get the frame's clear colour
    // instead of the target's.
    const bool read = ReadPixels(target);
    inTarget_ = false;
    return read;
}

}  // namespace engine
