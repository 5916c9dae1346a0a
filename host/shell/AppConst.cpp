/*
 * Builds two directory paths by appending fixed suffixes to the engine's application data
 * directory, read again on each call.
 */
#include "host/shell/AppConst.h"

#include "engine/platform/Platform.h"

namespace Corvane {

std::string AppConst::FrameworkRoot() {
    return engine::Platform::Settings().appDataDir + "/Corvane";
}

std::string AppConst::GoMapPath() {
    return engine::Platform::Settings().appDataDir +
           "/../../server/nano-server/internal/exported/csv";
}

}  // namespace Corvane
