#pragma once

#include <string>

#include "engine/core/Component.h"
#include "host/shell/AppConst.h"

namespace Corvane {

// The start-up component of the first scene. Its four settings come from the scene (or
// the command line of `corvane run`); at creation it copies them into AppConst, and on
// its first frame it starts the facade, which creates every manager.
class Main : public engine::Component {
    CORVANE_COMPONENT("Main")

  public:
    std::string m_Channel;
    BundleMode m_BundleMode = BundleMode::DEFAULT;
    LuaBundleMode m_LuaBundleMode = LuaBundleMode::DEFAULT;
    UpdateMode m_UpdateMode = UpdateMode::MOBILE_UPDATE;

    // Development builds keep the engine log on; shipped builds switch it off at start.
    static inline bool keepEngineLog = false;

    void OnCreate() override;
    void OnStart() override;

    // Declares the type with its four serialized fields (idempotent), so a scene can
    // create it by name.
    static void RegisterType();
};

}  // namespace Corvane
