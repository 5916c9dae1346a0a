/*
 * Guards access to the shared request: once disposed, asking for it throws a logic_error.
 */
#include "host/shell/WebRequestHandle.h"

#include <stdexcept>

namespace Corvane {

const engine::WebRequest& WebRequestHandle::request() const {
    if (request_ == nullptr) {
        throw std::logic_error("the web request has been disposed");
    }
    return *request_;
}

}  // namespace Corvane
