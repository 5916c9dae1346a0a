#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/tween/Tween.h"

namespace engine {

// A tween set up as a component, so object templates can carry it: what to animate on
// its own object, the end value and the timeline. On its start hook it plays the tween
// (unless autoPlay is off); the per-target tween operations on this component reach that
// tween, as do those on the animated component. Destroying the component kills its tween.
class TweenComponent : public Component {
    CORVANE_COMPONENT("TweenComponent")

  public:
    // What is animated: the object's placement (world or local position, local scale,
    // world or local rotation), its layout rectangle (anchored position, size delta), or
    // the colour or alpha of its first coloured component (a fade also takes an
    // interaction group).
    enum class Kind { Move, LocalMove, Scale, Rotate, LocalRotate, AnchorMove, Size, Color, Fade };
    static std::string_view KindName(Kind kind);
    static std::optional<Kind> KindFromName(std::string_view name);

    Kind kind = Kind::LocalMove;
    // The end value: x, y, z (placement), x, y (rectangle), r, g, b, a (colour) or the
    // alpha alone (fade).
    std::array<float, 4> to{};
    float duration = 1;
    float delay = 0;
    Ease ease = Ease::OutQuad;
    int loops = 1;
    LoopType loopType = LoopType::Restart;
    bool relative = false;
    bool autoPlay = true;
    bool autoKill = true;
    std::string id;

    // Makes the tween from the settings as they are now (killing the one made before) and
    // plays it. Null, with a warning, when the object lacks what the kind animates.
    std::shared_ptr<Tween> Play();
    // The tween made last; null before any (it may have ended: see Tween::active).
    const std::shared_ptr<Tween>& tween() const { return tween_; }

    void OnStart() override;
    void OnDestroyed() override;

  private:
    std::shared_ptr<Tween> Make();
    std::shared_ptr<Tween> tween_;
};

}  // namespace engine
