#pragma once

#include "host/framework/Base.h"

namespace Corvane {

// Uploads, downloads and caches the players' pictures.
// It is created at start-up in its place among the managers; it does nothing yet.
class AvatarManager : public Manager {
    CORVANE_COMPONENT("AvatarManager")
};

}  // namespace Corvane
