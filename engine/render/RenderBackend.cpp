#include "engine/render/RenderBackend.h"

#include "engine/render/HeadlessRenderBackend.h"

namespace engine {

namespace {

std::unique_ptr<RenderBackend>& Slot() {
    static std::unique_ptr<RenderBackend> backend = std::make_unique<HeadlessRenderBackend>();
    return backend;
}

}  // namespace

RenderBackend& RenderBackend::Current() {
    return *Slot();
}

std::unique_ptr<RenderBackend> RenderBackend::Install(std::unique_ptr<RenderBackend> backend) {
    std::unique_ptr<RenderBackend> previous = std::move(Slot());
    Slot() = backend ? std::move(backend) : std::make_unique<HeadlessRenderBackend>();
    return previous;
}

}  // namespace engine
