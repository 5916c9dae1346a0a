/*
 * Evaluates keyframed curves by finding the two keys around a time and blending them with cubic
 * Hermite weights. Construction sorts the keys, which the binary search in the evaluation depends
 * on; the linear form then derives its slopes from the sorted neighbours.
 */
#include "engine/anim/Curve.h"

#include <algorithm>

namespace engine {

Curve::Curve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

Curve Curve::Linear(std::vector<Keyframe> keys) {
    Curve c(std::move(keys));
    auto& k = c.keys_;
    for (size_t i = 0; i + 1 < k.size(); ++i) {
        const float dt = k[i + 1].time - k[i].time;
        // Keys at the same time form a step, and slope 0 avoids dividing by zero.
        const float slope = dt > 0 ? (k[i + 1].value - k[i].value) / dt : 0;
        k[i].outSlope = slope;
        k[i + 1].inSlope = slope;
    }
    return c;
}

float Curve::Evaluate(float time) const {
    if (keys_.empty()) {
        return 0;
    }
    if (time <= keys_.front().time) {
        return keys_.front().value;
    }
    if (time >= keys_.back().time) {
        return keys_.back().value;
    }
    // The segment [a, b] holding `time`.
    auto it = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    const float dt = b.time - a.time;
    if (dt <= 0) {
        return b.value;
    }
    // Slopes are per second, so dt scales them to the segment. Linear keys (0, 0) and (2, 10) have
    // slope 5; at 0.5, s is 0.25 and the sum is 1.40625 + 1.5625 - 0.46875 = 2.5.
    const float s = (time - a.time) / dt;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    return h00 * a.value + h10 * dt * a.outSlope + h01 * b.value + h11 * dt * b.inSlope;
}

}  // namespace engine
