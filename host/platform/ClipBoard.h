#pragma once

#include <string>

#include "engine/core/Component.h"

namespace Corvane {

// The system clipboard. On Android it is the native activity's ("TextToClipboard",
// "GetText"); iOS has none here; elsewhere it is the engine's copy buffer.
class ClipBoard : public engine::Component {
    CORVANE_COMPONENT("ClipBoard")

  public:
    // An error of the activity reaches the caller.
    static void CopyToClipboard(const std::string& input);
    // "" on iOS and on any error.
    static std::string ReadFromClipborad();
};

// The battery charge in percent.
class BatteryLevel {
  public:
    static constexpr const char* kCapacityFile = "/sys/class/power_supply/battery/capacity";

    // On Android the kernel's capacity file (below the platform's system root), parsed as
    // a decimal integer with the white space around it ignored; 0 with one information
    // line when it cannot be read or is not an integer. Elsewhere 100.
    static float GetBatteryLevel();
};

}  // namespace Corvane
