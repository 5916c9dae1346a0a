#pragma once

#include <memory>

#include "engine/web/WebRequest.h"

namespace Corvane {

// A web request as scripts hold it. The handle shares the request, so it stays valid as
// long as a script keeps the handle; Dispose() lets go of it at once (cancelling a
// transfer that nobody else holds), after which the handle counts as done and holds
// nothing.
class WebRequestHandle {
  public:
    explicit WebRequestHandle(std::shared_ptr<engine::WebRequest> request)
        : request_(std::move(request)) {}

    bool IsDone() const { return request_ == nullptr || request_->IsDone(); }
    bool IsDisposed() const { return request_ == nullptr; }
    void Dispose() { request_.reset(); }

    // The request; throws once disposed.
    const engine::WebRequest& request() const;

  private:
    std::shared_ptr<engine::WebRequest> request_;
};

}  // namespace Corvane
