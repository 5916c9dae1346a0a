/*
 * Turns a fraction of elapsed time into an eased fraction, and maps curves to names and back.
 * Evaluate settles both ends itself, then picks a formula by curve; the power and bounce families
 * share helpers, the others are written out in place. The name table is indexed by the enum's
 * value, so its order must follow the declaration of Ease.
 */
#include "engine/tween/Ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kBack = 1.70158f;             // overshoot of the Back curves (10%)
constexpr float kBackInOut = kBack * 1.525f;  // the same overshoot on each half
constexpr float kElasticPeriod = 0.3f;        // of the Elastic curves, as a fraction

// Four parabolas of equal steepness, each shifted and lifted so that neighbours meet at 1, at t =
// 1/2.75, 2/2.75 and 2.5/2.75. Between those points the curve dips to 0.75, 0.9375 and 0.984375.
float OutBounce(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1 / d) {
        return n * t * t;
    }
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// The "In" curve of a power: t^p; its Out and InOut forms mirror it.
float InPow(float t, int p) {
    float r = 1;
    for (int i = 0; i < p; ++i) {
        r *= t;
    }
    return r;
}
float OutPow(float t, int p) {
    return 1 - InPow(1 - t, p);
}
// Each half is the power curve at double speed and half height, so they meet at 0.5: for p = 2, t
// = 0.25 gives 0.125 and t = 0.75 gives 0.875.
float InOutPow(float t, int p) {
    return t < 0.5f ? InPow(2 * t, p) / 2 : 1 - InPow(2 - 2 * t, p) / 2;
}

// A name left out would still compile: later names would shift down and the last entry would be
// empty.
constexpr std::string_view kNames[kEaseCount] = {
    "Linear",      "InSine",    "OutSine",    "InOutSine",    "InQuad",   "OutQuad",
    "InOutQuad",   "InCubic",   "OutCubic",   "InOutCubic",   "InQuart",  "OutQuart",
    "InOutQuart",  "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",   "OutExpo",
    "InOutExpo",   "InCirc",    "OutCirc",    "InOutCirc",    "InBack",   "OutBack",
    "InOutBack",   "InElastic", "OutElastic", "InOutElastic", "InBounce", "OutBounce",
    "InOutBounce",
};

}  // namespace

float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    if (t == 0 || t == 1) {
        return t;  // exact ends, whatever rounding the curve would add
    }
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InQuad:
            return InPow(t, 2);
        case Ease::OutQuad:
            return OutPow(t, 2);
        case Ease::InOutQuad:
            return InOutPow(t, 2);
        case Ease::InCubic:
            return InPow(t, 3);
        case Ease::OutCubic:
            return OutPow(t, 3);
        case Ease::InOutCubic:
            return InOutPow(t, 3);
        case Ease::InQuart:
            return InPow(t, 4);
        case Ease::OutQuart:
            return OutPow(t, 4);
        case Ease::InOutQuart:
            return InOutPow(t, 4);
        case Ease::InQuint:
            return InPow(t, 5);
        case Ease::OutQuint:
            return OutPow(t, 5);
        case Ease::InOutQuint:
            return InOutPow(t, 5);
        case Ease::InExpo:
            // At t = 0 this would give 2^-10, about 0.001; the early return above supplies the
            // exact 0.
            return std::pow(2.0f, 10 * t - 10);
        case Ease::OutExpo:
            return 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2
                            : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                            : (std::sqrt(1 - (2 - 2 * t) * (2 - 2 * t)) + 1) / 2;
        case Ease::InBack:
            // Negative until t is about 0.63, lowest near t = 0.42 at about -0.1.
            return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::OutBack: {
            // u runs from -1 to 0, which mirrors InBack: the peak is about 1.1, near t = 0.58.
            const float u = t - 1;
            return 1 + (kBack + 1) * u * u * u + kBack * u * u;
        }
        case Ease::InOutBack: {
            const float c = kBackInOut;
            return t < 0.5f ? (4 * t * t * ((c + 1) * 2 * t - c)) / 2
                            : ((2 * t - 2) * (2 * t - 2) * ((c + 1) * (2 * t - 2) + c) + 2) / 2;
        }
        case Ease::InElastic:
            // The quarter-period shift puts the sine at -1 when t = 1, so the curve arrives at
            // exactly one full swing.
            return -std::pow(2.0f, 10 * t - 10) *
                   std::sin((t - 1 - kElasticPeriod / 4) * 2 * kPi / kElasticPeriod);
        case Ease::OutElastic:
            return std::pow(2.0f, -10 * t) *
                       std::sin((t - kElasticPeriod / 4) * 2 * kPi / kElasticPeriod) +
                   1;
        case Ease::InOutElastic: {
            constexpr float p = kElasticPeriod * 1.5f;
            // u runs from -1 to 1; at u = 0 the sine is -1 and both branches give 0.5, so the
            // halves join.
            const float u = 2 * t - 1;
            return u < 0 ? -std::pow(2.0f, 10 * u) * std::sin((u - p / 4) * 2 * kPi / p) / 2
                         : std::pow(2.0f, -10 * u) * std::sin((u - p / 4) * 2 * kPi / p) / 2 + 1;
        }
        case Ease::InBounce:
            return 1 - OutBounce(1 - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    // Reached only by a value that names no curve, which then eases linearly, in line with the
    // fallback in EaseName.
    return t;
}

std::string_view EaseName(Ease ease) {
    const int i = static_cast<int>(ease);
    return i >= 0 && i < kEaseCount ? kNames[i] : std::string_view("Linear");
}

std::optional<Ease> EaseFromName(std::string_view name) {
    // The match is exact, case included: "outQuad" finds nothing.
    for (int i = 0; i < kEaseCount; ++i) {
        if (kNames[i] == name) {
            return static_cast<Ease>(i);
        }
    }
    return std::nullopt;
}

}  // namespace engine
