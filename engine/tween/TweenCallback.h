#pragma once

#include <functional>
#include <utility>

namespace engine {

// A completion callback of the tweening library as an object of its own: made once (from a
// script function, say) and handed to as many tweens as need it.
class TweenCallback {
  public:
    explicit TweenCallback(std::function<void()> function) : function_(std::move(function)) {}

    void Invoke() const {
        if (function_) {
            function_();
        }
    }
    const std::function<void()>& function() const { return function_; }

  private:
    std::function<void()> function_;
};

}  // namespace engine
