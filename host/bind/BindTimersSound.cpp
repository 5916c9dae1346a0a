// Script registration of the timer and sound managers, timer records, and the engine's
// stored preferences (which the scripts write and the sound manager reads).
#include <memory>
#include <string>

#include "binding/core/Values.h"
#include "engine/platform/Preferences.h"
#include "host/bind/SharedArg.h"
#include "host/bind/Surface.h"
#include "host/shell/SoundManager.h"
#include "host/shell/TimerManager.h"

namespace Corvane {

using binding::ClassBuilder;

void BindSoundManager(binding::Registry& reg) {
    // CanPlayBackSound and CanPlaySoundEffect are static in C++. Their lambdas take a manager and
    // ignore it, so that scripts can call them on the instance like the other methods.
    ClassBuilder<SoundManager, Manager>(reg, "SoundManager")
        .Method("LoadAudioClip", &SoundManager::LoadAudioClip)
        .Method(
            "CanPlayBackSound", +[](SoundManager&) { return SoundManager::CanPlayBackSound(); })
        .Method("PlayBacksound", &SoundManager::PlayBacksound)
        .Method(
            "CanPlaySoundEffect", +[](SoundManager&) { return SoundManager::CanPlaySoundEffect(); })
        .Method(
            "Play", +[](SoundManager& s, SharedArg<engine::AudioClip> clip, engine::Vec3 position) {
                // SharedArg serves only to bring the clip across from the script; Play receives
                // the pointer it carries.
                s.Play(clip.ptr, position);
            });
}

void BindTimerManager(binding::Registry& reg) {
    using Info = SharedArg<TimerInfo>;
    // Adding, removing, stopping and resuming all take the timer record itself, not its name, so a
    // script must keep the record it added if it wants to control it later.
    ClassBuilder<TimerManager, Manager>(reg, "TimerManager")
        .Property("Interval", &TimerManager::Interval)
        .Method("StartTimer", &TimerManager::StartTimer)
        .Method("StopTimer", &TimerManager::StopTimer)
        .Method(
            "AddTimerEvent", +[](TimerManager& m, Info i) { m.AddTimerEvent(i.ptr); })
        .Method(
            "RemoveTimerEvent", +[](TimerManager& m, Info i) { m.RemoveTimerEvent(i.ptr); })
        .Method(
            "StopTimerEvent", +[](TimerManager& m, Info i) { m.StopTimerEvent(i.ptr); })
        .Method(
            "ResumeTimerEvent", +[](TimerManager& m, Info i) { m.ResumeTimerEvent(i.ptr); });

    // Scripts make records whose target is a table with a TimerUpdate method.
    ClassBuilder<TimerInfo>(reg, "TimerInfo")
        .Constructor(+[](const std::string& name, binding::LuaTable target) {
            // The table handle is moved into the record, which is created under shared ownership
            // so that the script and C++ code can both hold it.
            return std::make_shared<TimerInfo>(name, std::move(target));
        })
        .Property(
            "tick", +[](TimerInfo& i) { return static_cast<double>(i.tick); })
        .Property(
            "stop", +[](TimerInfo& i) { return i.stop; })
        .Property(
            "delete", +[](TimerInfo& i) { return i.delete_; })
        .Property(
            "className", +[](TimerInfo& i) { return i.className; });
}

void BindPreferences(binding::Registry& reg) {
    using engine::Preferences;
    // Everything is static and no constructor is registered, so scripts use the class table
    // directly. Only integers can be read and written through it. GetInt cannot tell a stored 5
    // from a fallback of 5; HasKey can.
    ClassBuilder<Preferences>(reg, "Preferences")
        .Static(
            "GetInt", +[](const std::string& key) { return Preferences::GetInt(key); },
            +[](const std::string& key, int fallback) {
                // The script's own fallback is used here, while the form with one argument leaves
                // that choice to Preferences.
                return Preferences::GetInt(key, fallback);
            })
        .Static(
            "SetInt", +[](const std::string& key, int v) { Preferences::SetInt(key, v); })
        .Static(
            "HasKey", +[](const std::string& key) { return Preferences::HasKey(key); })
        .Static(
            "DeleteKey", +[](const std::string& key) { Preferences::DeleteKey(key); });
}

}  // namespace Corvane
