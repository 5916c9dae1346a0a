#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/tween/Ease.h"

namespace engine {

// How a tween of several loops plays each loop after the first.
enum class LoopType {
    Restart,      // from the start value again
    Yoyo,         // back and forth: every second loop runs from the end to the start
    Incremental,  // on from where the last loop ended, by the same change each time
};

// A value moving over game time from where its target was to an end value (move, scale,
// rotate, fade, colour: see TweenTargets.h). A tween is attached to one target object (the
// component it animates); when that object is destroyed the tween is killed.
//
// Timeline: an optional delay, then `loops` loops of `duration` seconds each (loops -1: for
// ever). `elapsed` counts seconds past the delay over all loops. The start value is read from
// the target when the delay has passed, so tweens queued one after another start from where
// the previous one left the target.
//
// A tween plays as soon as it is made and advances once per frame by the frame's game time.
// Reaching the end completes it (completion callback) and, unless auto-kill is off, kills it.
// Killed tweens do nothing more; holders may keep the handle safely.
class Tween : public std::enable_shared_from_this<Tween> {
  public:
    // Up to four channels (a position has three, a colour four, a fade one).
    using Values = std::array<float, 4>;
    using Getter = std::function<Values()>;
    using Setter = std::function<void(const Values&)>;
    using Callback = std::function<void()>;

    // A playing tween of `channels` values of `target` (not null), registered with the
    // frame loop. `angular` values are angles in degrees: they turn the short way round.
    static std::shared_ptr<Tween> Create(Object* target, int channels, Getter get, Setter set,
                                         Values end, float duration, bool angular = false);

    // Settings; each returns the tween so calls chain. Settings that shape the timeline
    // (delay, loops, relative) are meant to be given before the tween starts moving.
    Tween& SetEase(Ease ease);
    Tween& SetDelay(float seconds);
    // `loops` of 1 or more, or -1 for ever (0 counts as 1).
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // The end value counts from the start value: the change, not where to end.
    Tween& SetRelative(bool relative = true);
    // Off: a completed tween stays alive (paused at its end) to be rewound or restarted.
    Tween& SetAutoKill(bool autoKill);
    Tween& SetId(std::string id);
    // A second object the tween belongs to (a tween component): the per-target operations
    // on it reach the tween too.
    Tween& SetOwner(const Object* owner);
    // Called when the tween completes (all loops played, or Complete).
    Tween& OnComplete(Callback callback);
    // Called when the tween is killed, whatever the reason.
    Tween& OnKill(Callback callback);

    // Operations; each answers whether it changed anything. None does anything to a killed
    // tween.
    bool Play();   // resumes in the current direction
    bool Pause();  // holds where it is
    bool TogglePause();
    bool Rewind();        // back to the start (delay included), paused, start values set
    bool SmoothRewind();  // plays backwards to the start from where it is, then pauses
    bool Restart();       // Rewind, then play from the start with the delay
    bool Complete();      // to the end at once; completes (never for endless loops)
    bool Goto(float elapsed, bool andPlay = false);  // to a point past the delay
    bool Flip();                                     // reverses the direction of play
    // Ends the tween for good; with `complete`, completes it first.
    bool Kill(bool complete = false);

    // Advances by `seconds` of game time; the frame loop calls it once per frame.
    void Step(double seconds);

    bool active() const { return !killed_; }
    bool isPlaying() const { return active() && playing_; }
    bool isBackwards() const { return backwards_; }
    bool isComplete() const { return complete_; }
    float elapsed() const { return static_cast<float>(position_); }
    float duration() const { return static_cast<float>(duration_); }
    float delay() const { return static_cast<float>(delay_); }
    int loops() const { return loops_; }
    // Whole loops played (the loop being played is not counted).
    int completedLoops() const;
    Ease ease() const { return ease_; }
    const std::string& id() const { return id_; }
    // The animated object; null once it is destroyed.
    Object* target() const { return target_.Get(); }

  private:
    Tween() = default;
    double total() const;  // duration over all loops; negative for endless loops
    bool TargetGone() const;
    void Capture();
    void Apply();
    void ApplyToLiveTarget();  // Apply, the target known alive and the start captured
    void Finish();             // reached the end: completion, then auto-kill
    void Call(const Callback& callback, const char* what);

    // What each frame's step reads comes first, so a step touches as few cache lines as it
    // can; settings and callbacks follow.
    Ref<Object> target_;
    // Time is kept in double: a frame's step added up over many frames stays exact enough
    // that 60 steps of 1/60 s end a one-second tween on the 60th frame.
    double position_ = 0;
    double duration_ = 0;
    double delayLeft_ = 0;
    int loops_ = 1;
    int channels_ = 1;
    Ease ease_ = Ease::OutQuad;
    LoopType loopType_ = LoopType::Restart;
    bool playing_ = true;
    bool backwards_ = false;
    bool complete_ = false;
    bool killed_ = false;
    bool captured_ = false;
    bool relative_ = false;
    bool angular_ = false;
    bool autoKill_ = true;
    Values start_{};
    Values change_{};
    Values end_{};
    Setter set_;

    Getter get_;
    const void* targetIdentity_ = nullptr;
    const void* ownerIdentity_ = nullptr;
    double delay_ = 0;
    std::string id_;
    Callback onComplete_;
    Callback onKill_;

    friend class Tweens;
};

// Every live tween, and the operations scripts run on the tweens attached to one target
// (each component carries them). A null target means every tween. The operations answer how
// many tweens they changed.
class Tweens {
  public:
    static int Play(const Object* target);
    static int Pause(const Object* target);
    static int TogglePause(const Object* target);
    static int Rewind(const Object* target);
    static int SmoothRewind(const Object* target);
    static int Restart(const Object* target);
    static int Complete(const Object* target);
    static int Goto(const Object* target, float elapsed, bool andPlay = false);
    static int Flip(const Object* target);
    static int Kill(const Object* target, bool complete = false);

    // The live tweens of `target` (every live tween for null), oldest first.
    static std::vector<std::shared_ptr<Tween>> Of(const Object* target);
    static std::size_t ActiveCount();

    // Advances every live tween by `seconds`; tweens made meanwhile start next time.
    static void StepAll(double seconds);

  private:
    friend class Tween;
    static void Add(std::shared_ptr<Tween> tween);
    template <class F>
    static int ForEach(const Object* target, F&& op);
};

}  // namespace engine
