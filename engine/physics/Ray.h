/*
 * Describes a ray; At gives a true distance only while direction has unit length.
 */
#pragma once

#include "engine/math/Vector.h"

namespace engine {

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length

    Vec3 At(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
