/*
 * Turns the settings of a component into a running tween. The registered field readers check each
 * JSON value and throw on a bad one, so the settings hold only what passed. Play then reads them
 * once: Make picks a tween function by kind, and Play puts the timeline settings on the result.
 * Changing a setting later leaves the tween already made as it is until Play is called again. The
 * handle in tween_ is what Play and OnDestroyed use to stop the previous tween.
 */
#include "engine/tween/TweenComponent.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

#include "engine/anim/ColorField.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/tween/TweenTargets.h"
#include "engine/ui/InteractionGroup.h"
#include "engine/ui/LayoutRect.h"

namespace engine {

namespace {

using nlohmann::json;

// The order must match the enumerators of Kind: KindName indexes this table by the enum's value
// and KindFromName casts the index back. "scale" stands at index 2, the value of Kind::Scale.
constexpr std::string_view kKindNames[] = {
    "move", "localMove", "scale", "rotate", "localRotate", "anchorMove", "size", "color", "fade"};

// How many numbers "to" holds for each kind.
int ChannelsOf(TweenComponent::Kind kind) {
    switch (kind) {
        case TweenComponent::Kind::AnchorMove:
        case TweenComponent::Kind::Size:
            return 2;
        case TweenComponent::Kind::Color:
            return 4;
        case TweenComponent::Kind::Fade:
            return 1;
        // The five placement kinds take x, y and z. A kind added to the enum without a case here
        // would also be saved with three numbers.
        default:
            return 3;
    }
}

template <class E>
E EnumFromJson(const json& v, std::optional<E> (*parse)(std::string_view), const char* what) {
    // A value that is not a string is treated like an unknown name, so both end in the error
    // below, which quotes the offending JSON.
    std::optional<E> e = v.is_string() ? parse(v.get<std::string>()) : std::nullopt;
    if (!e) {
        throw std::invalid_argument(std::string("names no ") + what + ": " + v.dump());
    }
    return *e;
}

std::optional<LoopType> LoopTypeFromName(std::string_view name) {
    if (name == "Restart") {
        return LoopType::Restart;
    }
    if (name == "Yoyo") {
        return LoopType::Yoyo;
    }
    if (name == "Incremental") {
        return LoopType::Incremental;
    }
    return std::nullopt;
}

std::string_view LoopTypeName(LoopType type) {
    return type == LoopType::Yoyo          ? "Yoyo"
           : type == LoopType::Incremental ? "Incremental"
                                           : "Restart";
}

float FiniteFrom(const json& v, const char* what) {
    // The tests run on the double, before it is narrowed. A float reaches about 3.4e38, so the
    // bound of 1e30 keeps the cast from overflowing to infinity: 1e300 is finite as a double but
    // is refused here.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e30) {
        throw std::invalid_argument(std::string(what) + " must be a finite number");
    }
    return v.get<float>();
}

// The first component of `object` a colour tween can colour.
Component* ColouredOn(SceneObject* object) {
    for (Component* c : object->components()) {
        if (HasTweenColor(*c)) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

CORVANE_REGISTER_COMPONENT(
    TweenComponent,
    Field<TweenComponent>(
        "kind",
        [](const TweenComponent& t) { return std::string(TweenComponent::KindName(t.kind)); },
        [](TweenComponent& t, const json& v) {
            t.kind =
                EnumFromJson<TweenComponent::Kind>(v, &TweenComponent::KindFromName, "tween kind");
        }),
    Field<TweenComponent>(
        "to",
        [](const TweenComponent& t) {
            json a = json::array();
            // Only the channels the kind uses are written: a fade saves one number, a move three.
            // The reader below doesn't consult the kind, so it works whichever of the two fields
            // is read first.
            for (int i = 0; i < ChannelsOf(t.kind); ++i) {
                a.push_back(t.to[static_cast<size_t>(i)]);
            }
            return a;
        },
        [](TweenComponent& t, const json& v) {
            if (v.is_number()) {
                // A bare number fills the first channel, which is the one a fade reads, and zeroes
                // the rest.
                t.to = {FiniteFrom(v, "\"to\""), 0, 0, 0};
                return;
            }
            if (!v.is_array() || v.empty() || v.size() > 4) {
                throw std::invalid_argument("\"to\" must be a number or one to four numbers");
            }
            // The fourth channel starts at 1 so that a colour given as three numbers is opaque:
            // [1, 0, 0] becomes 1, 0, 0, 1. The other kinds never read that channel.
            std::array<float, 4> to{0, 0, 0, 1};
            for (size_t i = 0; i < v.size(); ++i) {
                to[i] = FiniteFrom(v[i], "\"to\"");
            }
            // Assigned only after every element has passed, so an error at a later one leaves the
            // old end value whole.
            t.to = to;
        }),
    Field<TweenComponent>(
        "duration", [](const TweenComponent& t) { return t.duration; },
        [](TweenComponent& t, const json& v) {
            const float value = FiniteFrom(v, "\"duration\"");
            // Zero is allowed. The check comes before the assignment, so a refused value leaves
            // the setting unchanged.
            if (value < 0) {
                throw std::invalid_argument("\"duration\" must not be negative");
            }
            t.duration = value;
        }),
    Field<TweenComponent>(
        "delay", [](const TweenComponent& t) { return t.delay; },
        [](TweenComponent& t, const json& v) {
            const float value = FiniteFrom(v, "\"delay\"");
            if (value < 0) {
                throw std::invalid_argument("\"delay\" must not be negative");
            }
            t.delay = value;
        }),
    Field<TweenComponent>(
        "ease", [](const TweenComponent& t) { return std::string(EaseName(t.ease)); },
        [](TweenComponent& t, const json& v) {
            t.ease = EnumFromJson<Ease>(v, &EaseFromName, "ease");
        }),
    Field("loops", &TweenComponent::loops),
    Field<TweenComponent>(
        "loopType", [](const TweenComponent& t) { return std::string(LoopTypeName(t.loopType)); },
        [](TweenComponent& t, const json& v) {
            t.loopType = EnumFromJson<LoopType>(v, &LoopTypeFromName, "loop type");
        }),
    Field("relative", &TweenComponent::relative), Field("autoPlay", &TweenComponent::autoPlay),
    Field("autoKill", &TweenComponent::autoKill), Field("id", &TweenComponent::id));

std::string_view TweenComponent::KindName(Kind kind) {
    // No bounds check: the kind must be one of the enumerators. Kinds read from JSON are, since
    // KindFromName returns only indexes of the table.
    return kKindNames[static_cast<size_t>(kind)];
}

std::optional<TweenComponent::Kind> TweenComponent::KindFromName(std::string_view name) {
    for (size_t i = 0; i < std::size(kKindNames); ++i) {
        // The match is exact, case included: "localMove" is found, "LocalMove" is not.
        if (kKindNames[i] == name) {
            return static_cast<Kind>(i);
        }
    }
    return std::nullopt;
}

// The tween returned is already registered and playing, with default timeline settings that Play
// replaces in the same call. Null means the object has nothing of the sort the kind needs, and no
// tween was made.
std::shared_ptr<Tween> TweenComponent::Make() {
    SceneObject* object = sceneObject();
    Transform* t = object->transform();
    const Vec3 v3{to[0], to[1], to[2]};
    const Vec2 v2{to[0], to[1]};
    switch (kind) {
        case Kind::Move:
            return TweenMove(*t, v3, duration);
        case Kind::LocalMove:
            return TweenLocalMove(*t, v3, duration);
        case Kind::Scale:
            return TweenScale(*t, v3, duration);
        case Kind::Rotate:
            return TweenRotate(*t, v3, duration);
        case Kind::LocalRotate:
            return TweenLocalRotate(*t, v3, duration);
        case Kind::AnchorMove:
        case Kind::Size: {
            // The layout rectangle is the object's transform itself, so a cast finds it. An object
            // with a plain transform gives null.
            auto* rect = dynamic_cast<LayoutRect*>(t);
            if (rect == nullptr) {
                return nullptr;
            }
            return kind == Kind::Size ? TweenSize(*rect, v2, duration)
                                      : TweenAnchorMove(*rect, v2, duration);
        }
        case Kind::Color:
            // ColouredOn selects with HasTweenColor, which makes the same tests as TweenColor, so
            // a component found here is one that TweenColor accepts.
            if (Component* c = ColouredOn(object)) {
                return TweenColor(*c, Color{to[0], to[1], to[2], to[3]}, duration);
            }
            return nullptr;
        case Kind::Fade:
            if (Component* c = ColouredOn(object)) {
                return TweenFade(*c, to[0], duration);
            }
            // Reached only when no component has a colour. On an object with both, the coloured
            // component fades and the group's alpha stays as it is.
            if (auto* group = object->GetComponent<InteractionGroup>()) {
                return TweenFade(*group, to[0], duration);
            }
            return nullptr;
    }
    return nullptr;
}

std::shared_ptr<Tween> TweenComponent::Play() {
    // The old tween goes first, so that two tweens never drive the same value. It is killed
    // without completing, which leaves the target where it was, and the new tween starts from
    // there.
    if (tween_ != nullptr) {
        tween_->Kill();
    }
    // The handle is replaced even when Make fails, so tween() then gives null and not the killed
    // tween.
    tween_ = Make();
    if (tween_ == nullptr) {
        log::Warning("tween component on '" + name() + "': the object has nothing a " +
                     std::string(KindName(kind)) + " tween animates");
        return nullptr;
    }
    // These must be set before the tween's first step, because delay, loops and relative shape its
    // timeline. The tween's target is the transform, coloured component or group it animates, so
    // without SetOwner the per-target operations on this component would miss it.
    tween_->SetEase(ease)
        .SetDelay(delay)
        .SetLoops(loops, loopType)
        .SetRelative(relative)
        .SetAutoKill(autoKill)
        .SetId(id)
        .SetOwner(this);
    return tween_;
}

void TweenComponent::OnStart() {
    if (autoPlay) {
        Play();
    }
}

void TweenComponent::OnDestroyed() {
    if (tween_ != nullptr) {
        // The tween's target is another component, which may outlive this one; without the kill
        // the tween would go on moving it.
        tween_->Kill();
        tween_.reset();
    }
}

}  // namespace engine
