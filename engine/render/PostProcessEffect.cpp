/*
 * Keeps one process-wide switch, on at first, that tells whether post-processing effects are
 * supported.
 */
#include "engine/render/PostProcessEffect.h"

namespace engine {

namespace {

bool& Supported() {
    static bool supported = true;
    return supported;
}

}  // namespace

bool PostProcessEffect::SupportedByDevice() {
    return Supported();
}

void PostProcessEffect::SetSupportedByDevice(bool supported) {
    Supported() = supported;
}

}  // namespace engine
