#pragma once

#include "host/framework/Base.h"

namespace Corvane {

// Local and remote notifications.
// It is created at start-up in its place among the managers; it does nothing yet.
class PushManager : public Manager {
    CORVANE_COMPONENT("PushManager")
};

}  // namespace Corvane
