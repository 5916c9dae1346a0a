#pragma once

#include <optional>
#include <string_view>

namespace engine {

// The easing curves a tween can follow: how far along its change a tween is at each
// fraction of its duration. "In" curves start slowly, "Out" curves end slowly, "InOut"
// curves do both; Back overshoots, Elastic springs and Bounce bounces at the slow end.
enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

inline constexpr int kEaseCount = static_cast<int>(Ease::InOutBounce) + 1;

// The eased fraction at fraction `t` of the duration (clamped to 0..1). Every curve gives 0
// at 0 and 1 at 1; Back and Elastic leave 0..1 on the way.
float Evaluate(Ease ease, float t);

// The curve's name ("Linear", "OutQuad", ...) and back.
std::string_view EaseName(Ease ease);
std::optional<Ease> EaseFromName(std::string_view name);

}  // namespace engine
