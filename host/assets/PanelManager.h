#pragma once

#include "host/framework/Base.h"

namespace Corvane {

// Opens the scripts' panels and pools their effects.
// It is created at start-up in its place among the managers; it does nothing yet.
class PanelManager : public Manager {
    CORVANE_COMPONENT("PanelManager")
};

}  // namespace Corvane
