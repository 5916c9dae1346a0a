// Script registration of the script-driven views and panels: canvas depths, the
// behaviour that binds widgets to script functions, and the panel manager.
#include <memory>
#include <string>
#include <vector>

#include "host/assets/PanelManager.h"
#include "host/bind/SharedArg.h"
#include "host/bind/Surface.h"
#include "host/ui/LuaBehaviour.h"
#include "host/ui/UIDepth.h"

namespace Corvane {
namespace {

using binding::LuaFunction;
using Clip = SharedArg<engine::AudioClip>;
using Tpl = SharedArg<engine::ObjectTemplate>;

// Describes three host classes to the script registry, so that scripts can reach their methods and
// properties by name. Each Bind function builds one class from direct member pointers and small
// lambdas, and control later runs from the script call through that entry into the host object.
// Where several lambdas stand under one name, they are alternative argument lists for the same
// script method, and the shorter ones fill in what the script left out. Script functions come in
// by value and are moved on to the host method, while shared asset arguments are unwrapped to
// their ptr.
template <LuaBehaviour::Point P>
void AddPoint(LuaBehaviour& b, engine::SceneObject* object, LuaFunction fn) {
    // P is fixed at compile time, so each instantiation is a separate function without an
    // event-kind parameter, and the script method's name alone selects the kind. For example,
    // AddPointDown(object, fn) arrives here with P equal to Point::Down.
    b.AddPoint(P, object, std::move(fn));
}

}  // namespace

// The order property belongs to one component, but layername is a static member: a script that
// sets it changes the value for every UIDepth user at once. The AddDepth wrapper has exactly two
// parameters and passes no result back to the script.
void BindUIDepth(binding::Registry& reg) {
    binding::ClassBuilder<UIDepth, engine::Component>(reg, "UIDepth")
        .Property(
            "order", +[](UIDepth& d) { return d.order; }, +[](UIDepth& d, int v) { d.order = v; })
        .StaticProperty(
            "layername", +[] { return UIDepth::layername; },
            +[](const std::string& name) { UIDepth::layername = name; })
        .Static(
            "AddDepth", +[](engine::SceneObject* o, int order) { UIDepth::AddDepth(o, order); })
        .Static("AddAndSetDepth", &UIDepth::AddAndSetDepth)
        .Static("RemoveDepth", &UIDepth::RemoveDepth)
        .Static("SetOrderToParent", &UIDepth::SetOrderToParent);
}

// AddClick is the one method here with several forms. They funnel into the same four-argument host
// call, so a change to that call's parameters has to be made in all four lambdas.
void BindLuaBehaviour(binding::Registry& reg) {
    using binding::ClassBuilder;
    using engine::Button;
    ClassBuilder<LuaBehaviour, View>(reg, "LuaBehaviour")
        // Views are registered before the engine's component class, so the behaviour
        // carries the one component property scripts switch on it.
        .Property(
            "enabled", +[](LuaBehaviour& b) { return b.enabled(); },
            +[](LuaBehaviour& b, bool on) { b.SetEnabled(on); })
        .Method("SetSelf", &LuaBehaviour::SetSelf)
        .Method(
            "AddClick",
            +[](LuaBehaviour& b, Button* button, LuaFunction fn) {
                // With only a button and a function, the clip is null and no_sound is false.
                b.AddClick(button, std::move(fn), nullptr, false);
            },
            +[](LuaBehaviour& b, Button* button, LuaFunction fn, bool no_sound) {
                // A boolean in third place is no_sound and not a clip: AddClick(button, fn, true)
                // becomes AddClick(button, fn, nullptr, true).
                b.AddClick(button, std::move(fn), nullptr, no_sound);
            },
            +[](LuaBehaviour& b, Button* button, LuaFunction fn, Clip clip) {
                // A clip in third place leaves no_sound false. The parameter type, Clip against
                // bool, is what separates this form from the one above.
                b.AddClick(button, std::move(fn), clip.ptr, false);
            },
            +[](LuaBehaviour& b, Button* button, LuaFunction fn, Clip clip, bool no_sound) {
                b.AddClick(button, std::move(fn), clip.ptr, no_sound);
            })
        .Method("AddPress", &LuaBehaviour::AddPress)
        .Method("AddPointDown", &AddPoint<LuaBehaviour::Point::Down>)
        .Method("AddPointMove", &AddPoint<LuaBehaviour::Point::Move>)
        .Method("AddPointUp", &AddPoint<LuaBehaviour::Point::Up>)
        .Method("AddPointEnter", &AddPoint<LuaBehaviour::Point::Enter>)
        .Method("AddPointExit", &AddPoint<LuaBehaviour::Point::Exit>)
        .Method("AddButtonClick", &LuaBehaviour::AddButtonClick)
        .Method("AddToggleListen", &LuaBehaviour::AddToggleListen)
        .Method("InputAddValueListen", &LuaBehaviour::InputAddValueListen)
        .Method("InputAddFinishListen", &LuaBehaviour::InputAddFinishListen)
        .Method("SliderAddValueListen", &LuaBehaviour::SliderAddValueListen)
        .Method("DropDownAddListen", &LuaBehaviour::DropDownAddListen)
        .Method("DropDownAddOption", &LuaBehaviour::DropDownAddOption)
        .Method("InlineTextAddHrefClick", &LuaBehaviour::InlineTextAddHrefClick)
        .Method("RemoveClick", &LuaBehaviour::RemoveClick)
        .Method("ClearClick", &LuaBehaviour::ClearClick)
        .Method("ClearToggleListen", &LuaBehaviour::ClearToggleListen);
}

}  // namespace Corvane

namespace Corvane {

// CreatePanel gives the script no result, since its lambdas return nothing, whereas the effect,
// particle and fish creators pass the host's result back.
void BindPanelManager(binding::Registry& reg) {
    using binding::ClassBuilder;
    using engine::Transform;
    ClassBuilder<PanelManager, Manager>(reg, "PanelManager")
        .Property("Parent3D", &PanelManager::Parent3D)
        .Method("SetTop", &PanelManager::SetTop)
        .Method(
            "CreatePanel",
            +[](PanelManager& m, const std::string& name, LuaFunction fn, bool single,
                Transform* parent) { m.CreatePanel(name, std::move(fn), single, parent); },
            +[](PanelManager& m, const std::string& name, LuaFunction fn, bool single) {
                // Without a parent argument the manager receives a null parent.
                m.CreatePanel(name, std::move(fn), single, nullptr);
            },
            +[](PanelManager& m, const std::string& name, LuaFunction fn) {
                // The shortest form also fixes single to false, so CreatePanel("Shop", fn) becomes
                // CreatePanel("Shop", fn, false, nullptr).
                m.CreatePanel(name, std::move(fn), false, nullptr);
            })
        .Method("BackgroundMusicCheck", &PanelManager::BackgroundMusicCheck)
        .Method("BackgroundMusicVolume", &PanelManager::BackgroundMusicVolume)
        .Method("GetCacheCount", &PanelManager::GetCacheCount)
        .Method(
            "CreateEffect",
            +[](PanelManager& m, Transform* p, Tpl t, bool in_pool) {
                // in_pool is forwarded as given. The shorter form omits it, so its default is
                // decided by PanelManager's declaration and not here, unlike the CreatePanel
                // defaults.
                return m.CreateEffect(p, t.ptr, in_pool);
            },
            +[](PanelManager& m, Transform* p, Tpl t) { return m.CreateEffect(p, t.ptr); })
        .Method(
            "CreateParticle",
            +[](PanelManager& m, Transform* p, Tpl t, bool in_pool) {
                return m.CreateParticle(p, t.ptr, in_pool);
            },
            +[](PanelManager& m, Transform* p, Tpl t) { return m.CreateParticle(p, t.ptr); })
        .Method(
            "CreateFish",
            +[](PanelManager& m, Transform* p, Tpl t) { return m.CreateFish(p, t.ptr); })
        .Method("ClearAllEffect", &PanelManager::ClearAllEffect)
        .Method("CollectEffect", &PanelManager::CollectEffect)
        .Method("CollectAllChildren", &PanelManager::CollectAllChildren)
        .Method("SetPanelActive", &PanelManager::SetPanelActive)
        .Method("ClosePanel", &PanelManager::ClosePanel);
}

}  // namespace Corvane
