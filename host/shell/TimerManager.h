#pragma once

#include "host/framework/Base.h"

namespace Corvane {

// Runs the scripts' timers; registered as "TimeManager".
// It is created at start-up in its place among the managers; it does nothing yet.
class TimerManager : public Manager {
    CORVANE_COMPONENT("TimerManager")
};

}  // namespace Corvane
