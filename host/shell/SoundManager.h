#pragma once

#include "host/framework/Base.h"

namespace Corvane {

// Plays the background music and sound effects.
// It is created at start-up in its place among the managers; it does nothing yet.
class SoundManager : public Manager {
    CORVANE_COMPONENT("SoundManager")
};

}  // namespace Corvane
