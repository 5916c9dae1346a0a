#pragma once

#include <map>
#include <string>
#include <vector>

#include "binding/core/Refs.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/ui/widgets/Button.h"
#include "engine/ui/widgets/Toggle.h"

namespace engine {
class AudioSource;
class Graphic;
class SceneObject;
class TextLabel;
}  // namespace engine

// Small components designers put on UI and scene objects. Each stands alone.
namespace Corvane {

// Shows a tip picked at random from `m_tips` on `m_text`, a new one every `interval`
// seconds of game time (the same tip may come twice in a row).
class ShowTips : public engine::Component {
    CORVANE_COMPONENT("ShowTips")

  public:
    engine::Ref<engine::TextLabel> m_text;
    std::vector<std::string> m_tips;
    float interval = 0;

    // A template names the label's object; its label is taken once the tree is built.
    engine::Ref<engine::SceneObject> textObject;

    void OnCreate() override;
    void OnStart() override;

  private:
    engine::Routine Cycle();
};

// A wheel of items about the vertical axis: the children of `obj` turn with the wheel
// but keep facing the viewer, and each item's sprites are darker the farther the item
// stands behind the front (the world z of item `start_obj` when it started): brightness
// 1 - |dz| / 3, black from 3 units on, alpha kept.
class GameChooseRotation : public engine::Component {
    CORVANE_COMPONENT("GameChooseRotation")

  public:
    float angle = 0;
    engine::Ref<engine::SceneObject> obj;
    int child_count = 12;
    int start_obj = 0;
    float minz = 0;

    void OnStart() override;
    // Turns the wheel to `val` degrees and re-tints every item.
    void SetAngle(float val);
    // 360 / the number of items (the wheel's children), 0 without any.
    float GetSingleAngle() const;
    // Turns item `index` to where item `start_obj` was and makes it the front.
    void SetIndex(int index);
    // Item i is active exactly when i < count.
    void SetChildCount(float count);
};

// Named numeric settings reported to a script function when they change.
class ConfForLua : public engine::Component {
    CORVANE_COMPONENT("ConfForLua")

  public:
    std::map<std::string, double> m_varlist;
    binding::LuaFunction m_luafunc;

    // Adds a new ConfForLua to `object` (a further one when it has one) with `function`.
    static ConfForLua* BindConf(engine::SceneObject* object, binding::LuaFunction function);
    // Adds an entry; throws std::invalid_argument (the entry keeps its value) when `name`
    // is already present.
    void AddDoubleValue(const std::string& name, double value);
    // Sets the entry (adding it when absent), then calls the function with (name, value).
    void ChangeValue(const std::string& name, double value);
};

// Forwards the animation events of its object (the named method "AniEventCallBack" with
// an integer event type) to a script function.
class AniEventHandler : public engine::Component {
    CORVANE_COMPONENT("AniEventHandler")

  public:
    binding::LuaFunction call_back;

    void OnCreate() override;
    void RegCallback(binding::LuaFunction function) { call_back = std::move(function); }
    void AniEventCallBack(int event_type);
};

// On a panel's background: a click closes the panel's view through the scripts
// ("CtrlManager" "Close" with the view name, its name with every "Panel" made "View", and
// 1). An object whose name does not end with "Panel" is warned about and stays inert.
class ClosePopupOnBg : public engine::Component {
    CORVANE_COMPONENT("ClosePopupOnBg")

  public:
    engine::Ref<engine::Button> button;
    bool is_enable = true;

    void OnStart() override;
    void SetEnable(bool enable) { is_enable = enable; }
    // The view a panel's background closes: every "Panel" of `name` replaced by "View".
    static std::string ViewName(const std::string& name);

  private:
    std::string view_;
};

// On a toggle: its target graphic is shown only while the toggle is off (alpha 0 when on,
// 255 when off).
class ToggleSwitch : public engine::Component {
    CORVANE_COMPONENT("ToggleSwitch")

  public:
    engine::Ref<engine::Toggle> m_tog;
    engine::Ref<engine::Graphic> m_img;

    void OnStart() override;

  private:
    void Apply(bool on);
};

// On a chapter item's toggle: `background` is shown exactly while the toggle is off.
class SubChapterItemHelp : public engine::Component {
    CORVANE_COMPONENT("SubChapterItemHelp")

  public:
    engine::Ref<engine::SceneObject> background;

    void OnStart() override;
    void SetBackGround(bool on);
    void Test(bool) {}
};

// Destroys its object once its audio source is not playing (checked every frame; an
// object without a playing source goes at its first frame).
class DestroySelfAfterAudio : public engine::Component {
    CORVANE_COMPONENT("DestroySelfAfterAudio")

  public:
    engine::Ref<engine::AudioSource> source;

    void OnStart() override;
    void OnFrame() override;
};

// Keeps its scene object across scene changes.
class DontDestroy : public engine::Component {
    CORVANE_COMPONENT("DontDestroy")

  public:
    void OnStart() override;
};

// A duration for the scripts (an effect's lifetime); no behaviour of its own.
class EffectDuration : public engine::Component {
    CORVANE_COMPONENT("EffectDuration")

  public:
    float duration = 1;
};

// Spins its object about the vertical axis at 100 degrees a second of game time, the
// other two angles held where they started.
class Rotate : public engine::Component {
    CORVANE_COMPONENT("Rotate")

  public:
    static constexpr float kDegreesPerSecond = 100;
    engine::Vec3 angle;

    void OnStart() override;
    void OnFrame() override;
};

}  // namespace Corvane
