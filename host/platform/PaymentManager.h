#pragma once

#include "host/framework/Base.h"

namespace Corvane {

// The native payment, login and sharing services.
// It is created at start-up in its place among the managers; it does nothing yet.
class PaymentManager : public Manager {
    CORVANE_COMPONENT("PaymentManager")
};

}  // namespace Corvane
