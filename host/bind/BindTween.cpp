// Script registration of the tweening library: the module table Tweening (tween handles,
// easing and loop constants, operations over every tween), the tween makers on Transform,
// LayoutRect and colour components, the tween operations every component carries, and
// Util.GenTweenCallback.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "binding/core/Values.h"
#include "engine/core/Transform.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenCallback.h"
#include "engine/tween/TweenComponent.h"
#include "engine/tween/TweenTargets.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"
#include "host/bind/SharedArg.h"
#include "host/bind/Surface.h"

namespace Corvane {
namespace {

using engine::Tween;
using TweenPtr = std::shared_ptr<Tween>;

engine::Ease EaseOf(int value) {
    if (value < 0 || value >= engine::kEaseCount) {
        throw std::invalid_argument("unknown ease " + std::to_string(value));
    }
    return static_cast<engine::Ease>(value);
}

// The by-name counterpart, chosen by overload when a script gives SetEase a string. An unknown
// name comes back from EaseFromName as an empty optional and is raised with the name quoted,
// before the optional is dereferenced.
engine::Ease EaseOf(const std::string& name) {
    std::optional<engine::Ease> ease = engine::EaseFromName(name);
    if (!ease) {
        throw std::invalid_argument("unknown ease '" + name + "'");
    }
    return *ease;
}

// The upper bound is inclusive because Incremental is treated as the last enumerator, unlike the
// ease check, which compares with a count. A loop type added after Incremental would be refused
// until this bound moves.
engine::LoopType LoopTypeOf(int value) {
    if (value < 0 || value > static_cast<int>(engine::LoopType::Incremental)) {
        throw std::invalid_argument("unknown loop type " + std::to_string(value));
    }
    return static_cast<engine::LoopType>(value);
}

// A colour tween needs a component with a colour (a fade may also take an interaction
// group); anything else is a script's mistake.
engine::Component& Coloured(engine::Component& c, const char* operation) {
    // The operation name decides the rule as well as filling the message. string_view compares the
    // text, not the pointer. An InteractionGroup without a colour therefore passes for "TweenFade"
    // but throws for "TweenColor", and the dynamic_cast runs only for a fade on a component
    // without a colour.
    if (!engine::HasTweenColor(c) && (std::string_view(operation) != "TweenFade" ||
                                      dynamic_cast<engine::InteractionGroup*>(&c) == nullptr)) {
        throw std::invalid_argument(std::string(operation) + ": the component " + c.TypeName() +
                                    " of '" + c.name() + "' has no colour");
    }
    // Hands back the same component, so the check can sit inside the argument list of the call
    // that makes the tween.
    return c;
}

// Every maker in these bindings that takes a duration passes it through here, as does the duration
// setter of TweenComponent. Zero is accepted.
float Duration(float seconds) {
    // Written as a negated >= rather than seconds < 0 so that NaN is caught too: every comparison
    // with NaN is false, so the negation is true and it throws. With seconds < 0, NaN would slip
    // through into the tween.
    if (!(seconds >= 0)) {
        throw std::invalid_argument("a tween's duration must be a number of seconds, not " +
                                    std::to_string(seconds));
    }
    return seconds;
}

// Registers the handle scripts hold for one tween. Settings end in shared_from_this(), so the
// script receives shared ownership of the same tween; this requires every tween reaching a script
// to be owned by a shared_ptr already. Playback operations such as Play and Kill instead pass on
// the engine's own result, so they do not chain in the same way.
void BindTweenClass(binding::Registry& reg) {
    using binding::ClassBuilder;
    using Callback = SharedArg<engine::TweenCallback>;
    // A member given two lambdas has two overloads, told apart by their arguments. The target
    // property uses dynamic_cast, so a tween whose target is not a Component yields null rather
    // than a wrongly typed pointer.
    ClassBuilder<Tween>(reg, "Tween")
        .Property(
            "active", +[](Tween& t) { return t.active(); })
        .Property(
            "isPlaying", +[](Tween& t) { return t.isPlaying(); })
        .Property(
            "isComplete", +[](Tween& t) { return t.isComplete(); })
        .Property(
            "isBackwards", +[](Tween& t) { return t.isBackwards(); })
        .Property(
            "elapsed", +[](Tween& t) { return t.elapsed(); })
        .Property(
            "duration", +[](Tween& t) { return t.duration(); })
        .Property(
            "delay", +[](Tween& t) { return t.delay(); })
        .Property(
            "loops", +[](Tween& t) { return t.loops(); })
        .Property(
            "completedLoops", +[](Tween& t) { return t.completedLoops(); })
        .Property(
            "id", +[](Tween& t) { return t.id(); })
        .Property(
            "target", +[](Tween& t) { return dynamic_cast<engine::Component*>(t.target()); })
        // Settings return the tween, so calls chain.
        .Method(
            "SetEase",
            +[](Tween& t, int ease) { return t.SetEase(EaseOf(ease)).shared_from_this(); },
            +[](Tween& t, const std::string& ease) {
                // The name is resolved before SetEase is entered, so an unknown ease throws and
                // leaves the tween's current ease as it was.
                return t.SetEase(EaseOf(ease)).shared_from_this();
            })
        .Method(
            "SetDelay", +[](Tween& t, float s) { return t.SetDelay(s).shared_from_this(); })
        .Method(
            "SetLoops", +[](Tween& t, int n) { return t.SetLoops(n).shared_from_this(); },
            +[](Tween& t, int n, int type) {
                // LoopTypeOf runs while the arguments are being built. A bad type therefore throws
                // before SetLoops is called, and the loop count is not changed either.
                return t.SetLoops(n, LoopTypeOf(type)).shared_from_this();
            })
        .Method(
            "SetRelative", +[](Tween& t) { return t.SetRelative().shared_from_this(); },
            +[](Tween& t, bool relative) { return t.SetRelative(relative).shared_from_this(); })
        .Method(
            "SetAutoKill",
            +[](Tween& t, bool autoKill) { return t.SetAutoKill(autoKill).shared_from_this(); })
        .Method(
            "SetId",
            +[](Tween& t, const std::string& id) { return t.SetId(id).shared_from_this(); })
        .Method(
            "OnComplete",
            +[](Tween& t, Callback cb) {
                // Two forms of callback meet here: a TweenCallback object is unwrapped to the
                // function it holds, while the overload below takes a script function directly.
                // When the argument holds no object, an empty Callback is passed instead of
                // dereferencing a null pointer.
                return t.OnComplete(cb.ptr ? cb.ptr->function() : Tween::Callback{})
                    .shared_from_this();
            },
            +[](Tween& t, std::function<void()> fn) {
                // The function arrives by value and is moved on, which avoids a second copy of
                // whatever it has captured.
                return t.OnComplete(std::move(fn)).shared_from_this();
            })
        .Method(
            "OnKill",
            +[](Tween& t, Callback cb) {
                // Same unwrapping as for OnComplete, including the empty Callback when no object
                // was given.
                return t.OnKill(cb.ptr ? cb.ptr->function() : Tween::Callback{}).shared_from_this();
            },
            +[](Tween& t, std::function<void()> fn) {
                return t.OnKill(std::move(fn)).shared_from_this();
            })
        .Method(
            "Play", +[](Tween& t) { return t.Play(); })
        .Method(
            "Pause", +[](Tween& t) { return t.Pause(); })
        .Method(
            "TogglePause", +[](Tween& t) { return t.TogglePause(); })
        .Method(
            "Rewind", +[](Tween& t) { return t.Rewind(); })
        .Method(
            "SmoothRewind", +[](Tween& t) { return t.SmoothRewind(); })
        .Method(
            "Restart", +[](Tween& t) { return t.Restart(); })
        .Method(
            "Complete", +[](Tween& t) { return t.Complete(); })
        .Method(
            "Goto", +[](Tween& t, float at) { return t.Goto(at); },
            +[](Tween& t, float at, bool andPlay) { return t.Goto(at, andPlay); })
        .Method(
            "Flip", +[](Tween& t) { return t.Flip(); })
        .Method(
            "Kill", +[](Tween& t) { return t.Kill(); },
            +[](Tween& t, bool complete) { return t.Kill(complete); });

    // The class of the objects GenTweenCallback returns. Scripts can run one by hand with Invoke
    // or hand it to OnComplete and OnKill.
    ClassBuilder<engine::TweenCallback>(reg, "TweenCallback")
        .Method(
            "Invoke", +[](engine::TweenCallback& c) { c.Invoke(); });
}

// Constant tables: Tweening.Ease.OutQuad and the like are numbers SetEase takes.
struct EaseNames {};
// Like EaseNames, an empty tag: it gives ClassBuilder a distinct C++ type to register the table
// under, and no object of it is created here.
struct LoopTypes {};

// Publishes the numbers that EaseOf and LoopTypeOf later check and cast back. Both directions use
// the enum's own values, so they agree without a separate mapping table.
void BindConstants(binding::Registry& reg) {
    // Kept as a named builder, unlike the chained ones, because the constants are added one by one
    // in a loop.
    binding::ClassBuilder<EaseNames> ease(reg, "Ease");
    for (int i = 0; i < engine::kEaseCount; ++i) {
        // The name comes from the engine and the value is the index itself. The ease at index 3,
        // for example, is registered as 3.0, and a script passing it to SetEase reaches EaseOf(3),
        // which casts to that same enumerator. An ease counted by kEaseCount thus appears here
        // without an edit.
        ease.Constant(std::string(engine::EaseName(static_cast<engine::Ease>(i))),
                      static_cast<double>(i));
    }
    // The values are cast from the enumerators rather than written as literals, so renumbering the
    // enum carries over. LoopTypeOf still depends on Incremental being the highest.
    binding::ClassBuilder<LoopTypes>(reg, "LoopType")
        .Constant("Restart", static_cast<double>(engine::LoopType::Restart))
        .Constant("Yoyo", static_cast<double>(engine::LoopType::Yoyo))
        .Constant("Incremental", static_cast<double>(engine::LoopType::Incremental));
}

// Tweening.Tweens: the operations over every live tween.
struct AllTweens {};

// Each operation passes nullptr as the target, which selects all tweens; AddComponentTweens calls
// the same Tweens functions with a component's address to narrow them to that component. KillAll
// without an argument leaves the choice of completing first to the engine's default.
void BindAllTweens(binding::Registry& reg) {
    using engine::Tweens;
    binding::ClassBuilder<AllTweens>(reg, "Tweens")
        .Static(
            "PlayAll", +[] { return Tweens::Play(nullptr); })
        .Static(
            "PauseAll", +[] { return Tweens::Pause(nullptr); })
        .Static(
            "KillAll", +[] { return Tweens::Kill(nullptr); },
            +[](bool complete) { return Tweens::Kill(nullptr, complete); })
        .Static(
            "CompleteAll", +[] { return Tweens::Complete(nullptr); })
        .Static(
            "RewindAll", +[] { return Tweens::Rewind(nullptr); })
        .Static(
            "RestartAll", +[] { return Tweens::Restart(nullptr); })
        .StaticProperty(
            "activeCount", +[] { return static_cast<int>(Tweens::ActiveCount()); });
}

// Exposes a tween described by fields on a component. Apart from tween and Play, the members only
// read or store those fields, and no setter calls Play. Ease, loop type, kind and duration are
// checked and throw on bad values, whereas a negative delay is raised to 0: setting -2 stores 0.
void BindTweenComponent(binding::Registry& reg) {
    using engine::TweenComponent;
    binding::ClassBuilder<TweenComponent, engine::Component>(reg, "TweenComponent")
        .Property(
            "kind",
            +[](TweenComponent& c) { return std::string(TweenComponent::KindName(c.kind)); },
            +[](TweenComponent& c, const std::string& kind) {
                // Kinds cross to scripts as names in both directions: the getter uses KindName and
                // the setter KindFromName.
                std::optional<TweenComponent::Kind> k = TweenComponent::KindFromName(kind);
                // Checked before the assignment, so an unknown name throws and the previous kind
                // stays.
                if (!k) {
                    throw std::invalid_argument("unknown tween kind '" + kind + "'");
                }
                c.kind = *k;
            })
        .Property(
            "to", +[](TweenComponent& c) { return std::vector<float>(c.to.begin(), c.to.end()); },
            +[](TweenComponent& c, std::vector<float> to) {
                // The upper limit protects the copy below, which writes one element of c.to for
                // each number given and has room for four. An empty list is refused as well, since
                // it would name no goal at all.
                if (to.empty() || to.size() > 4) {
                    throw std::invalid_argument("to: one to four numbers");
                }
                // Resets all four values first, so numbers left from an earlier assignment cannot
                // survive a shorter one. With 5, 6, 7, 0.5 stored, setting {2} gives 2, 0, 0, 1,
                // and setting {1, 2, 3} gives 1, 2, 3, 1. Without this line {2} would leave 2, 6,
                // 7, 0.5.
                c.to = {0, 0, 0, 1};
                std::copy(to.begin(), to.end(), c.to.begin());
            })
        .Property(
            "duration", +[](TweenComponent& c) { return c.duration; },
            +[](TweenComponent& c, float d) { c.duration = Duration(d); })
        .Property(
            "delay", +[](TweenComponent& c) { return c.delay; },
            +[](TweenComponent& c, float d) { c.delay = std::max(d, 0.0f); })
        .Property(
            "ease", +[](TweenComponent& c) { return static_cast<int>(c.ease); },
            +[](TweenComponent& c, int ease) { c.ease = EaseOf(ease); })
        .Property(
            "loops", +[](TweenComponent& c) { return c.loops; },
            +[](TweenComponent& c, int loops) { c.loops = loops; })
        .Property(
            "loopType", +[](TweenComponent& c) { return static_cast<int>(c.loopType); },
            +[](TweenComponent& c, int type) { c.loopType = LoopTypeOf(type); })
        .Property(
            "relative", +[](TweenComponent& c) { return c.relative; },
            +[](TweenComponent& c, bool v) { c.relative = v; })
        .Property(
            "autoPlay", +[](TweenComponent& c) { return c.autoPlay; },
            +[](TweenComponent& c, bool v) { c.autoPlay = v; })
        .Property(
            "autoKill", +[](TweenComponent& c) { return c.autoKill; },
            +[](TweenComponent& c, bool v) { c.autoKill = v; })
        .Property(
            "id", +[](TweenComponent& c) { return c.id; },
            +[](TweenComponent& c, const std::string& id) { c.id = id; })
        .Property(
            "tween", +[](TweenComponent& c) { return c.tween(); })
        .Method(
            "Play", +[](TweenComponent& c) { return c.Play(); });
}

}  // namespace

// Registers what belongs to the Tweening table itself. The makers on Component, Transform and
// LayoutRect are added by the functions below, which receive a class builder from their caller
// instead of opening one.
void BindTweening(binding::Registry& reg) {
    // Must stay first: the functions called after it are handed only the registry and do not name
    // a module themselves.
    reg.BeginModule("Tweening");
    BindTweenClass(reg);
    BindConstants(reg);
    BindAllTweens(reg);
    BindTweenComponent(reg);
}

// Extends the Component builder its caller has already opened, so the members join that class
// instead of a new one. Passing &c limits each Tweens operation to this component. Equals compares
// addresses, so it is true only for the very same C++ object and false for null.
void AddComponentTweens(binding::ClassBuilder<engine::Component>& component) {
    using engine::Component;
    using engine::Tweens;
    component
        .Method(
            "TweenColor",
            +[](Component& c, engine::Color to, float duration) {
                // Both checks finish before the tween is made, so a failed call creates nothing.
                // C++ does not fix the order of the two, so when component and duration are both
                // wrong either error may be the one raised.
                return engine::TweenColor(Coloured(c, "TweenColor"), to, Duration(duration));
            })
        .Method(
            "TweenFade",
            +[](Component& c, float alpha, float duration) {
                // The string is more than a label here: Coloured compares it with "TweenFade" to
                // let an interaction group through, so changing it would make fades on groups
                // throw.
                return engine::TweenFade(Coloured(c, "TweenFade"), alpha, Duration(duration));
            })
        // The tween operations of every component: they reach the tweens attached to it and
        // answer how many changed.
        .Method(
            "TweenPlay", +[](Component& c) { return Tweens::Play(&c); })
        .Method(
            "TweenPause", +[](Component& c) { return Tweens::Pause(&c); })
        .Method(
            "TweenTogglePause", +[](Component& c) { return Tweens::TogglePause(&c); })
        .Method(
            "TweenRewind", +[](Component& c) { return Tweens::Rewind(&c); })
        .Method(
            "TweenSmoothRewind", +[](Component& c) { return Tweens::SmoothRewind(&c); })
        .Method(
            "TweenRestart", +[](Component& c) { return Tweens::Restart(&c); })
        .Method(
            "TweenComplete", +[](Component& c) { return Tweens::Complete(&c); })
        .Method(
            "TweenGoto", +[](Component& c, float at) { return Tweens::Goto(&c, at); },
            +[](Component& c, float at, bool andPlay) { return Tweens::Goto(&c, at, andPlay); })
        .Method(
            "TweenFlip", +[](Component& c) { return Tweens::Flip(&c); })
        .Method(
            "TweenKill", +[](Component& c) { return Tweens::Kill(&c); },
            +[](Component& c, bool complete) { return Tweens::Kill(&c, complete); })
        .Method(
            "Equals", +[](Component& c, engine::Component* other) { return &c == other; });
}

// Adds the tweens of position, scale and rotation to the Transform builder opened by the caller.
// Each checks its duration first, then returns the tween the engine made, which a script can go on
// to configure by chaining settings.
void AddTransformTweens(binding::ClassBuilder<engine::Transform, engine::Component>& transform) {
    using engine::Transform;
    using engine::Vec3;
    transform
        .Method(
            "TweenMove",
            +[](Transform& t, Vec3 to, float d) { return engine::TweenMove(t, to, Duration(d)); })
        .Method(
            "TweenLocalMove", +[](Transform& t, Vec3 to,
                                  float d) { return engine::TweenLocalMove(t, to, Duration(d)); })
        .Method(
            "TweenScale",
            +[](Transform& t, Vec3 to, float d) { return engine::TweenScale(t, to, Duration(d)); },
            +[](Transform& t, float to, float d) {
                // The single-number overload scales evenly: 2 becomes the goal (2, 2, 2).
                return engine::TweenScale(t, Vec3{to, to, to}, Duration(d));
            })
        .Method(
            "TweenRotate",
            +[](Transform& t, Vec3 to, float d) { return engine::TweenRotate(t, to, Duration(d)); })
        .Method(
            "TweenLocalRotate", +[](Transform& t, Vec3 to, float d) {
                return engine::TweenLocalRotate(t, to, Duration(d));
            });
}

// These goals are two-dimensional. The builder's type names Transform as the base of LayoutRect,
// so only the tweens specific to a layout rectangle are added here.
void AddLayoutRectTweens(binding::ClassBuilder<engine::LayoutRect, engine::Transform>& rect) {
    using engine::LayoutRect;
    using engine::Vec2;
    rect.Method(
            "TweenAnchorMove", +[](LayoutRect& r, Vec2 to,
                                   float d) { return engine::TweenAnchorMove(r, to, Duration(d)); })
        .Method(
            "TweenSize",
            +[](LayoutRect& r, Vec2 to, float d) { return engine::TweenSize(r, to, Duration(d)); });
}

// Wraps a function in a shared object, so that one callback can be kept by a script and given to
// several tweens. The function is moved in without a check for being empty.
std::shared_ptr<engine::TweenCallback> GenTweenCallback(std::function<void()> function) {
    return std::make_shared<engine::TweenCallback>(std::move(function));
}

}  // namespace Corvane
