/*
 * Owns the backend in use, which starts out headless; installing null puts a headless one back, so
 * Current has an object to return.
 */
#include "engine/render/RenderBackend.h"

#include "engine/render/HeadlessRenderBackend.h"

namespace engine {

namespace {

std::unique_ptr<RenderBackend>& Slot() {
    static std::unique_ptr<RenderBackend> backend = std::make_unique<HeadlessRenderBackend>();
    return backend;
}

}  // namespace

// Numbers backends from 1 in order of creation.
RenderBackend::RenderBackend() {
    static std::uint64_t next = 0;
    serial_ = ++next;
}

RenderBackend& RenderBackend::Current() {
    return *Slot();
}

// The caller takes ownership of the replaced backend.
std::unique_ptr<RenderBackend> RenderBackend::Install(std::unique_ptr<RenderBackend> backend) {
    std::unique_ptr<RenderBackend> previous = std::move(Slot());
    Slot() = backend ? std::move(backend) : std::make_unique<HeadlessRenderBackend>();
    return previous;
}

}  // namespace engine
