#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "engine/core/Application.h"
#include "engine/log/Log.h"

namespace engine {

namespace {

// The registry of live tweens, stepped by a frame service from the first tween on.
struct TweenList {
    std::vector<std::shared_ptr<Tween>> tweens;
    bool serviceRegistered = false;
};

TweenList& List() {
    static TweenList list;
    return list;
}

// Lives inside the frame service: when the application drops its services (a reset tears
// the world down) the tweens go with it, without callbacks, and the next tween registers
// the service again.
struct ServiceGuard {
    ~ServiceGuard() {
        TweenList& list = List();
        list.serviceRegistered = false;
        std::vector<std::shared_ptr<Tween>> dropped;
        dropped.swap(list.tweens);
        for (const auto& t : dropped) {
            t->OnComplete({}).OnKill({});
            t->Kill();
        }
    }
};

void EnsureFrameService() {
    TweenList& list = List();
    if (list.serviceRegistered) {
        return;
    }
    list.serviceRegistered = true;
    auto guard = std::make_shared<ServiceGuard>();
    Application::Instance().AddFrameService(
        [guard] { Tweens::StepAll(Application::Instance().deltaTime()); }, FramePhase::Services);
}

// The signed turn from `from` to `to` the short way round, in (-180, 180].
float ShortTurn(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) {
        d -= 360;
    } else if (d <= -180) {
        d += 360;
    }
    return d;
}

// Times closer than this count as equal: what is left of a delay or a tween after adding up
// frame steps.
constexpr double kTimeEpsilon = 1e-9;

}  // namespace

std::shared_ptr<Tween> Tween::Create(Object* target, int channels, Getter get, Setter set,
                                     Values end, float duration, bool angular) {
    std::shared_ptr<Tween> t(new Tween());
    t->target_ = Ref<Object>(target);
    t->targetIdentity_ = t->target_.identity();
    t->channels_ = std::clamp(channels, 1, 4);
    t->get_ = std::move(get);
    t->set_ = std::move(set);
    t->end_ = end;
    t->duration_ = std::isfinite(duration) ? std::max<double>(duration, 0) : 0;
    t->angular_ = angular;
    Tweens::Add(t);
    return t;
}

Tween& Tween::SetEase(Ease ease) {
    ease_ = ease;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    delay_ = std::isfinite(seconds) ? std::max<double>(seconds, 0) : 0;
    if (!captured_) {
        delayLeft_ = delay_;
    }
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    loops_ = loops < 0 ? -1 : std::max(loops, 1);
    loopType_ = type;
    return *this;
}

Tween& Tween::SetRelative(bool relative) {
    relative_ = relative;
    return *this;
}

Tween& Tween::SetAutoKill(bool autoKill) {
    autoKill_ = autoKill;
    return *this;
}

Tween& Tween::SetId(std::string id) {
    id_ = std::move(id);
    return *this;
}

Tween& Tween::SetOwner(const Object* owner) {
    ownerIdentity_ = owner != nullptr ? owner->control().get() : nullptr;
    return *this;
}

Tween& Tween::OnComplete(Callback callback) {
    onComplete_ = std::move(callback);
    return *this;
}

Tween& Tween::OnKill(Callback callback) {
    onKill_ = std::move(callback);
    return *this;
}

double Tween::total() const {
    return loops_ < 0 ? -1.0 : duration_ * loops_;
}

int Tween::completedLoops() const {
    if (duration_ <= 0) {
        return complete_ ? std::max(loops_, 1) : 0;
    }
    int n = static_cast<int>(std::floor(position_ / duration_ + kTimeEpsilon));
    return loops_ < 0 ? n : std::min(n, loops_);
}

bool Tween::TargetGone() const {
    return target_.Get() == nullptr;
}

void Tween::Capture() {
    if (captured_ || TargetGone()) {
        return;
    }
    captured_ = true;
    start_ = get_();
    for (int i = 0; i < channels_; ++i) {
        if (relative_) {
            change_[i] = end_[i];
        } else if (angular_) {
            change_[i] = ShortTurn(start_[i], end_[i]);
        } else {
            change_[i] = end_[i] - start_[i];
        }
    }
}

void Tween::Apply() {
    if (!captured_ || TargetGone()) {
        return;
    }
    ApplyToLiveTarget();
}

void Tween::ApplyToLiveTarget() {
    // Which loop the position falls in, and how far into it. The end of a loop belongs to
    // that loop, so a finished tween shows its last loop's end.
    const double full = total();
    const int lastLoop = std::max(loops_, 1) - 1;
    int loop = lastLoop;
    double fraction = 1;
    if (duration_ > 0 && (full < 0 || position_ < full)) {
        const double loopsIn = position_ / duration_;
        loop = static_cast<int>(std::floor(loopsIn));
        fraction = loopsIn - loop;
        if (loop > 0 && fraction < kTimeEpsilon) {
            --loop;
            fraction = 1;
        }
        if (full >= 0) {
            loop = std::min(loop, lastLoop);
        }
    }
    const bool reversed = loopType_ == LoopType::Yoyo && loop % 2 == 1;
    const float f = static_cast<float>(fraction);
    const float k = reversed ? 1 - f : f;
    const float eased = ease_ == Ease::Linear ? k : Evaluate(ease_, k);
    const float offset = loopType_ == LoopType::Incremental ? static_cast<float>(loop) : 0.0f;
    // At the end value exactly: what was asked for (a turn to 10 degrees ends at 10, not
    // at 370 or 9.99999).
    const bool atEnd = !relative_ && eased == 1 && offset == 0;
    Values v = start_;
    for (int i = 0; i < channels_; ++i) {
        v[i] = atEnd ? end_[i] : start_[i] + change_[i] * (eased + offset);
    }
    set_(v);
}

void Tween::Call(const Callback& callback, const char* what) {
    if (!callback) {
        return;
    }
    // A copy: the callback may replace itself or kill the tween, which drops the original.
    Callback run = callback;
    try {
        run();
    } catch (const std::exception& e) {
        log::Error(std::string("tween ") + what + " callback failed: " + e.what());
    }
}

void Tween::Finish() {
    playing_ = false;
    complete_ = true;
    Call(onComplete_, "completion");
    // The callback may have restarted or rewound the tween: then it lives on.
    if (autoKill_ && complete_ && !killed_) {
        Kill();
    }
}

void Tween::Step(double seconds) {
    if (killed_ || !playing_ || !(seconds > 0)) {
        return;
    }
    if (TargetGone()) {
        Kill();
        return;
    }
    if (backwards_) {
        position_ -= seconds;
        if (position_ <= kTimeEpsilon) {
            position_ = 0;
            playing_ = false;
        }
        Apply();
        return;
    }
    if (delayLeft_ > 0) {
        const double used = std::min(seconds, delayLeft_);
        delayLeft_ -= used;
        seconds -= used;
        if (delayLeft_ > kTimeEpsilon) {
            return;
        }
        delayLeft_ = 0;
        Capture();
        if (seconds <= kTimeEpsilon) {
            Apply();
            return;
        }
    }
    Capture();
    position_ += seconds;
    const double full = total();
    if (full >= 0 && position_ >= full - kTimeEpsilon) {
        position_ = full;
        ApplyToLiveTarget();
        Finish();
        return;
    }
    ApplyToLiveTarget();  // the target was alive at the top and Capture has run
}

bool Tween::Play() {
    if (killed_ || playing_) {
        return false;
    }
    const double full = total();
    if (backwards_ ? position_ <= 0 : full >= 0 && position_ >= full) {
        return false;  // nothing left to play in this direction
    }
    playing_ = true;
    return true;
}

bool Tween::Pause() {
    if (killed_ || !playing_) {
        return false;
    }
    playing_ = false;
    return true;
}

bool Tween::TogglePause() {
    return playing_ ? Pause() : Play();
}

bool Tween::Rewind() {
    if (killed_) {
        return false;
    }
    const bool changed = playing_ || position_ > 0 || backwards_ || delayLeft_ != delay_;
    position_ = 0;
    delayLeft_ = delay_;
    backwards_ = false;
    playing_ = false;
    complete_ = false;
    Apply();
    return changed;
}

bool Tween::SmoothRewind() {
    if (killed_ || position_ <= 0) {
        return false;
    }
    backwards_ = true;
    complete_ = false;
    playing_ = true;
    return true;
}

bool Tween::Restart() {
    if (killed_) {
        return false;
    }
    Rewind();
    playing_ = true;
    if (delayLeft_ <= 0) {
        Capture();
    }
    return true;
}

bool Tween::Complete() {
    const double full = total();
    if (killed_ || full < 0 || complete_) {
        return false;
    }
    if (TargetGone()) {
        Kill();
        return false;
    }
    Capture();
    delayLeft_ = 0;
    position_ = full;
    backwards_ = false;
    Apply();
    Finish();
    return true;
}

bool Tween::Goto(float elapsed, bool andPlay) {
    if (killed_ || !std::isfinite(elapsed)) {
        return false;
    }
    if (TargetGone()) {
        Kill();
        return false;
    }
    Capture();
    delayLeft_ = 0;
    const double full = total();
    position_ = std::max<double>(elapsed, 0);
    if (full >= 0 && position_ >= full) {
        position_ = full;
        backwards_ = false;
        Apply();
        if (!complete_) {
            Finish();
        }
        return true;
    }
    complete_ = false;
    Apply();
    playing_ = andPlay;
    return true;
}

bool Tween::Flip() {
    if (killed_) {
        return false;
    }
    backwards_ = !backwards_;
    if (backwards_) {
        complete_ = false;
    }
    return true;
}

bool Tween::Kill(bool complete) {
    if (killed_) {
        return false;
    }
    if (complete) {
        const bool autoKill = autoKill_;
        autoKill_ = false;  // the kill below is this one
        Complete();
        autoKill_ = autoKill;
        if (killed_) {
            return true;  // the completion callback killed it
        }
    }
    killed_ = true;
    playing_ = false;
    Callback onKill = std::move(onKill_);
    onComplete_ = {};
    onKill_ = {};
    Call(onKill, "kill");
    // Holders may keep the handle: release what it captured (script functions, targets).
    get_ = {};
    set_ = {};
    return true;
}

void Tweens::Add(std::shared_ptr<Tween> tween) {
    EnsureFrameService();
    List().tweens.push_back(std::move(tween));
}

template <class F>
int Tweens::ForEach(const Object* target, F&& op) {
    // A snapshot: operations run callbacks, which may make or kill tweens.
    int changed = 0;
    for (const std::shared_ptr<Tween>& t : Of(target)) {
        if (t->active() && op(*t)) {
            ++changed;
        }
    }
    return changed;
}

int Tweens::Play(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.Play(); });
}
int Tweens::Pause(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.Pause(); });
}
int Tweens::TogglePause(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.TogglePause(); });
}
int Tweens::Rewind(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.Rewind(); });
}
int Tweens::SmoothRewind(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.SmoothRewind(); });
}
int Tweens::Restart(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.Restart(); });
}
int Tweens::Complete(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.Complete(); });
}
int Tweens::Goto(const Object* target, float elapsed, bool andPlay) {
    return ForEach(target, [&](Tween& t) { return t.Goto(elapsed, andPlay); });
}
int Tweens::Flip(const Object* target) {
    return ForEach(target, [](Tween& t) { return t.Flip(); });
}
int Tweens::Kill(const Object* target, bool complete) {
    return ForEach(target, [&](Tween& t) { return t.Kill(complete); });
}

std::vector<std::shared_ptr<Tween>> Tweens::Of(const Object* target) {
    std::vector<std::shared_ptr<Tween>> out;
    const void* identity = target != nullptr ? target->control().get() : nullptr;
    for (const std::shared_ptr<Tween>& t : List().tweens) {
        if (t->active() && (identity == nullptr || t->targetIdentity_ == identity ||
                            t->ownerIdentity_ == identity)) {
            out.push_back(t);
        }
    }
    return out;
}

std::size_t Tweens::ActiveCount() {
    return static_cast<std::size_t>(std::count_if(List().tweens.begin(), List().tweens.end(),
                                                  [](const auto& t) { return t->active(); }));
}

void Tweens::StepAll(double seconds) {
    auto& tweens = List().tweens;
    // By index over the tweens present now: callbacks may add tweens (they start next
    // frame) or kill any (swept after the loop).
    // Nothing leaves the list inside the loop, so each tween outlives its step even when
    // the list grows meanwhile.
    const std::size_t count = tweens.size();
    bool anyKilled = false;
    for (std::size_t i = 0; i < count; ++i) {
        Tween* t = tweens[i].get();
        t->Step(seconds);
        anyKilled = anyKilled || !t->active();
    }
    if (anyKilled) {
        std::erase_if(tweens, [](const std::shared_ptr<Tween>& t) { return !t->active(); });
    }
}

}  // namespace engine
