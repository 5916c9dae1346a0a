#pragma once

#include <memory>
#include <vector>

#include "engine/anim/SampledClip.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Vector.h"

namespace Corvane {

class CameraShake;

// One running camera shake, on its own instance of the shake template: each frame it
// samples its clip onto the instance and reports the instance's world position, scaled
// by the amplitude, to its CameraShake; once the clip has played it ends and the instance
// is destroyed.
class Shake : public engine::Component {
    CORVANE_COMPONENT("Shake")

  public:
    std::vector<std::shared_ptr<engine::SampledClip>> animationClips;
    engine::Ref<CameraShake> cameraShake;
    bool isShake = false;
    float animTime = 0;  // seconds into the clip
    int shakeType = 0;   // clip number, from 1
    float amplitude = 1;
    float realAnimTime = 1;  // seconds to play the clip over

    // Takes the clips of the instance's animation player (which stops playing them itself)
    // and starts: amplitude `mAmplitude` / 10000, duration `mTime` milliseconds.
    void InitData(CameraShake* shake, int mShakeType, float mAmplitude, float mTime);

    void OnFrame() override;

  private:
    void End();
};

// Shakes the camera transform `camerTrans` with sampled clips: each shake started with
// PlayHitShakeAnim plays clip number `mShakeType` of `animatorObj`'s animation player,
// and in every frame in which shakes report, the camera's local position becomes the sum
// of their offsets (applied in the late-frame step, after the shakes' frame steps).
// When the last shake has ended the camera keeps its last shaken position.
//
// Named messages reach the entry point too, with the argument "type,amplitude,milliseconds":
// an animation event of the object or a listener configured on a widget can start a shake.
class CameraShake : public engine::Component {
    CORVANE_COMPONENT("CameraShake")

  public:
    engine::Ref<engine::Transform> camerTrans;
    std::shared_ptr<engine::ObjectTemplate> animatorObj;
    std::vector<int> shakeType;         // types of the shakes running
    std::vector<engine::Vec3> posList;  // offsets reported this frame

    // Starts a shake of clip `mShakeType` (from 1), amplitude `mAmplitude` (10000 is 1:1)
    // over `mTime` milliseconds (0 or less: one frame). Null when there is no template to
    // play it with.
    Shake* PlayHitShakeAnim(int mShakeType, float mAmplitude, float mTime);
    void SetCamerPos(engine::Vec3 offset) { posList.push_back(offset); }
    // Forgets the first shake of that type.
    void RemoveType(int type);

    void OnCreate() override;
    void OnLateFrame() override;
};

}  // namespace Corvane
