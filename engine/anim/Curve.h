#pragma once

#include <vector>

namespace engine {

// One key of a curve: a value at a time, with the curve's slope arriving at and leaving
// the key (units per second).
struct Keyframe {
    float time = 0;
    float value = 0;
    float inSlope = 0;
    float outSlope = 0;
};

// A keyframed curve, cubic Hermite between keys. Before the first key it holds the
// first value, after the last the last value.
class Curve {
  public:
    Curve() = default;
    // Keys sorted by time (the caller's order is kept for equal times).
    explicit Curve(std::vector<Keyframe> keys);
    // Keys whose slopes make each segment a straight line between its two keys.
    static Curve Linear(std::vector<Keyframe> keys);

    float Evaluate(float time) const;
    const std::vector<Keyframe>& keys() const { return keys_; }
    // The time of the last key (0 without keys).
    float endTime() const { return keys_.empty() ? 0 : keys_.back().time; }

  private:
    std::vector<Keyframe> keys_;
};

}  // namespace engine
