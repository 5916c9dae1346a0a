/*
 * Plays sampled clips as camera shakes, started by a named message or a direct call. CameraShake
 * makes one template instance per shake and puts a Shake on it; that Shake poses the instance each
 * frame and hands its scaled position back through SetCamerPos. The late-frame step then adds up
 * the collected offsets, writes the sum to the camera and empties the list. A finished Shake takes
 * its type off the CameraShake's list and destroys its own instance.
 */
#include "host/scene/CameraShake.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "engine/anim/AnimationPlayer.h"
#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"

namespace Corvane {

using engine::SceneObject;
using engine::Vec3;

// Amplitude 5000 becomes a factor of 0.5 and a time of 500 becomes 0.5 seconds. An instance
// without an animation player or controller leaves the clip list empty, so the first frame step
// warns and ends the shake.
void Shake::InitData(CameraShake* shake, int mShakeType, float mAmplitude, float mTime) {
    animationClips.clear();
    if (auto* player = sceneObject()->GetComponentInChildren<engine::AnimationPlayer>(true)) {
        // The shake poses the instance itself.
        player->playOnStart = false;
        player->Stop();
        if (player->controller() != nullptr) {
            animationClips = player->controller()->clips();
        }
    }
    cameraShake = engine::Ref<CameraShake>(shake);
    shakeType = mShakeType;
    isShake = true;
    amplitude = mAmplitude / 10000;
    realAnimTime = mTime / 1000;
}

void Shake::OnFrame() {
    if (!isShake) {
        return;
    }
    // Clip numbers start at 1, so with two clips 1 and 2 play while 0 and 3 end the shake. Zero
    // would pass the size test and then index before the first clip, hence the separate lower
    // bound.
    if (shakeType < 1 || static_cast<std::size_t>(shakeType) > animationClips.size() ||
        animationClips[static_cast<std::size_t>(shakeType - 1)] == nullptr) {
        engine::log::Warning("Shake: the shake template has no clip number " +
                             std::to_string(shakeType));
        End();
        return;
    }
    const engine::SampledClip& clip = *animationClips[static_cast<std::size_t>(shakeType - 1)];
    const float length = clip.length();
    animTime = std::min(animTime, length);
    clip.Sample(sceneObject(), animTime);
    if (CameraShake* shake = cameraShake.Get()) {
        shake->SetCamerPos(transform()->position() * amplitude);
    }
    // The clip is stretched or squeezed to the wanted duration: a 2 second clip over 0.5 seconds
    // advances 0.4 per 0.1 second frame and is through after about five frames.
    const float dt = static_cast<float>(engine::Application::Instance().deltaTime());
    // A duration of nothing plays the clip in this one frame.
    animTime = realAnimTime > 0 ? animTime + dt * length / realAnimTime : length;
    if (animTime >= length) {
        End();
    }
}

void Shake::End() {
    if (CameraShake* shake = cameraShake.Get()) {
        // This must come before shakeType is reset below, or the wrong number would be looked up.
        shake->RemoveType(shakeType);
    }
    isShake = false;
    animTime = 0;
    shakeType = 0;
    amplitude = 1;
    realAnimTime = 1;
    // This destroys the object that owns this component, so it stays last here, and the frame step
    // touches no member after calling End.
    engine::DestroyImmediate(sceneObject());
}

namespace {

template <class T>
bool ParseNumber(std::string_view text, T& value) {
    // The whole text has to be consumed: "5x", " 5" and an empty part all fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// "type,amplitude,milliseconds", nothing more or less.
bool ParseShake(std::string_view text, int& type, float& amplitude, float& time) {
    // In "2,5000,300" the commas are at 1 and 6, giving clip 2, amplitude 5000 and 300
    // milliseconds. With no comma at all the second search starts again at 0 and also finds
    // nothing.
    const std::size_t a = text.find(','), b = text.find(',', a + 1);
    if (a == std::string_view::npos || b == std::string_view::npos ||
        text.find(',', b + 1) != std::string_view::npos) {
        return false;
    }
    return ParseNumber(text.substr(0, a), type) &&
           ParseNumber(text.substr(a + 1, b - a - 1), amplitude) &&
           ParseNumber(text.substr(b + 1), time);
}

}  // namespace

void CameraShake::OnCreate() {
    RegisterMessageHandler("PlayHitShakeAnim", [this](const std::optional<std::string>& arg) {
        int type = 0;
        float amplitude = 0, time = 0;
        if (!arg || !ParseShake(*arg, type, amplitude, time)) {
            engine::log::Warning(
                "CameraShake: PlayHitShakeAnim takes \"type,amplitude,milliseconds\", not \"" +
                arg.value_or("") + "\"");
            return;
        }
        PlayHitShakeAnim(type, amplitude, time);
    });
}

// The returned Shake lives only until its clip ends, when its instance is destroyed, so a caller
// should not keep the plain pointer.
Shake* CameraShake::PlayHitShakeAnim(int mShakeType, float mAmplitude, float mTime) {
    if (animatorObj == nullptr) {
        engine::log::Warning("CameraShake: there is no shake template");
        return nullptr;
    }
    SceneObject* instance = engine::Instantiate(*animatorObj);
    if (instance == nullptr) {
        return nullptr;
    }
    shakeType.push_back(mShakeType);
    instance->transform()->SetParent(transform(), true);
    Shake* shake = instance->AddComponent<Shake>();
    shake->InitData(this, mShakeType, mAmplitude, mTime);
    return shake;
}

// Two running shakes of type 2 are listed as two equal entries; ending one removes a single entry
// and leaves the other.
void CameraShake::RemoveType(int type) {
    auto it = std::find(shakeType.begin(), shakeType.end(), type);
    if (it != shakeType.end()) {
        shakeType.erase(it);
    }
}

void CameraShake::OnLateFrame() {
    if (posList.empty()) {
        return;
    }
    Vec3 sum;
    for (const Vec3& offset : posList) {
        sum = sum + offset;
    }
    // The list is emptied even when the camera is gone, so old offsets cannot pile up and jump in
    // later.
    posList.clear();
    if (engine::Transform* camera = camerTrans.Get()) {
        camera->SetLocalPosition(sum);
    }
}

}  // namespace Corvane
