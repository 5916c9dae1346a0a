#pragma once

#include "engine/core/Component.h"
#include "engine/render/RenderTarget.h"

namespace engine {

// A behaviour component on a camera's object that receives each frame the camera drew
// and writes the frame that is shown instead. Enabled effects of one camera run in the
// order they were added, each one's destination the next one's source; the last
// destination replaces what the camera drew. Both targets are the frame's size; the
// destination starts transparent black, so an effect that shows the frame unchanged
// copies the source into it.
class PostProcessEffect : public Component {
  public:
    virtual void OnRenderImage(const RenderTarget& source, RenderTarget& destination) = 0;

    // Whether the device runs post-processing effects (on by default; off stands for a
    // device without it, where cameras show their frames untouched).
    static bool SupportedByDevice();
    static void SetSupportedByDevice(bool supported);
};

}  // namespace engine
