/*
 * Holds a set of small, independent components for menus and scenes: rotating tips, a turning
 * wheel of items, values and animation events passed on to scripts, toggle and button reactions,
 * and simple object lifetimes. Links to other objects are filled while a template is built or a
 * live tree is copied, and are used from OnCreate or OnStart on. The button and toggle widgets
 * find the control on their own object in OnStart and attach listeners that hold a Ref, so an
 * event arriving after the component is gone does nothing.
 */
#include "host/ui/SmallWidgets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "binding/core/Stack.h"
#include "engine/assets/Instantiate.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/render/Renderers.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/text/TextLabel.h"
#include "host/shell/Util.h"

namespace Corvane {

namespace {

// An {"$object": path} field: the object of the tree being built.
engine::Ref<engine::SceneObject> TreeObject(const nlohmann::json& v) {
    // A path that leads nowhere throws, so a broken reference is reported instead of passing as an
    // empty link.
    engine::SceneObject* o = engine::ResolveObject(v);
    if (o == nullptr) {
        throw std::invalid_argument("the referenced object is not in the template");
    }
    return engine::Ref<engine::SceneObject>(o);
}

const bool kRegistered = [] {
    using engine::ComponentRegistry;
    using engine::Field;
    using engine::CopiedLink;
    using engine::CopyMap;
    // Copies of a live tree link to the copies of the objects inside it.
    ComponentRegistry::Register<ShowTips>({
        CopiedLink<ShowTips>(
            Field<ShowTips>(
                "m_text",
                [](const ShowTips& t) {
                    // Written out as the object's name but read in as an object reference, which
                    // is kept in textObject until OnCreate looks up the label on it.
                    return t.m_text ? nlohmann::json(t.m_text->sceneObject()->name())
                                    : nlohmann::json();
                },
                [](ShowTips& t, const nlohmann::json& v) { t.textObject = TreeObject(v); }),
            [](const ShowTips& from, ShowTips& to, const CopyMap& copies) {
                // A copy is given the label itself and not textObject; OnCreate keeps a label that
                // is already set.
                to.m_text = engine::Ref<engine::TextLabel>(copies.Map(from.m_text.Get()));
            }),
        Field("m_tips", &ShowTips::m_tips),
        Field("interval", &ShowTips::interval),
    });
    ComponentRegistry::Register<GameChooseRotation>({
        Field("angle", &GameChooseRotation::angle),
        CopiedLink<GameChooseRotation>(
            Field<GameChooseRotation>(
                "obj", [](const GameChooseRotation&) { return nlohmann::json(); },
                [](GameChooseRotation& g, const nlohmann::json& v) { g.obj = TreeObject(v); }),
            [](const GameChooseRotation& from, GameChooseRotation& to, const CopyMap& copies) {
                to.obj = engine::Ref<engine::SceneObject>(copies.Map(from.obj.Get()));
            }),
        Field("child_count", &GameChooseRotation::child_count),
        Field("start_obj", &GameChooseRotation::start_obj),
        Field("minz", &GameChooseRotation::minz),
    });
    ComponentRegistry::Register<ConfForLua>();
    ComponentRegistry::Register<AniEventHandler>();
    ComponentRegistry::Register<ClosePopupOnBg>({Field("is_enable", &ClosePopupOnBg::is_enable)});
    ComponentRegistry::Register<ToggleSwitch>();
    ComponentRegistry::Register<SubChapterItemHelp>({
        CopiedLink<SubChapterItemHelp>(
            Field<SubChapterItemHelp>(
                "background", [](const SubChapterItemHelp&) { return nlohmann::json(); },
                [](SubChapterItemHelp& s, const nlohmann::json& v) {
                    s.background = TreeObject(v);
                }),
            [](const SubChapterItemHelp& from, SubChapterItemHelp& to, const CopyMap& copies) {
                to.background = engine::Ref<engine::SceneObject>(copies.Map(from.background.Get()));
            }),
    });
    ComponentRegistry::Register<DestroySelfAfterAudio>();
    ComponentRegistry::Register<DontDestroy>();
    ComponentRegistry::Register<EffectDuration>({Field("duration", &EffectDuration::duration)});
    ComponentRegistry::Register<Rotate>();
    return true;
}();

}  // namespace

void ShowTips::OnCreate() {
    if (!m_text) {
        if (engine::SceneObject* o = textObject.Get()) {
            m_text = engine::Ref<engine::TextLabel>(o->GetComponent<engine::TextLabel>());
        }
    }
}

void ShowTips::OnStart() {
    // An empty list must not start the routine: Cycle indexes m_tips with a random number below
    // its size and makes no test of its own. For the same reason the list must not be emptied
    // while the routine runs.
    if (!m_tips.empty()) {
        StartRoutine(Cycle());
    }
}

engine::Routine ShowTips::Cycle() {
    while (true) {
        // The label is fetched anew on each pass, so the loop survives a destroyed label and
        // merely waits. The same tip can come up twice running.
        if (engine::TextLabel* label = m_text.Get()) {
            const int n = static_cast<int>(m_tips.size());
            label->SetText(m_tips[static_cast<std::size_t>(engine::Random::Range(0, n))]);
        }
        co_await engine::WaitSeconds{interval};
    }
}

void GameChooseRotation::OnStart() {
    engine::SceneObject* wheel = obj.Get();
    // The reference depth has to be read before SetAngle turns the wheel and moves its children.
    // An index outside the children leaves minz at its field value.
    if (wheel != nullptr && start_obj >= 0 &&
        static_cast<std::size_t>(start_obj) < wheel->childCount()) {
        minz = wheel->GetChild(static_cast<std::size_t>(start_obj))->transform()->position().z;
    }
    SetAngle(angle);
}

// Turns the wheel about y and each child by the opposite angle, so the children travel round but
// keep facing the same way: at 90 a child's local -90 cancels the turn, as long as the other
// angles are 0. Shading uses world depth and so has to follow the turn.
void GameChooseRotation::SetAngle(float val) {
    angle = val;
    engine::SceneObject* wheel = obj.Get();
    if (wheel == nullptr) {
        return;
    }
    engine::Transform* t = wheel->transform();
    engine::Vec3 e = t->localEulerAngles();
    t->SetLocalEulerAngles({e.x, angle, e.z});
    for (std::size_t i = 0; i < wheel->childCount(); ++i) {
        engine::SceneObject* item = wheel->GetChild(i);
        engine::Transform* it = item->transform();
        e = it->localEulerAngles();
        it->SetLocalEulerAngles({e.x, -angle, e.z});
        // Full brightness at depth minz, fading evenly to black 3 units away: a distance of 1.5
        // gives 0.5, and one of 4 would go negative and is raised to 0.
        const float g = std::max(0.0f, 1 - std::abs(minz - it->position().z) / 3);
        for (engine::Renderer* r : engine::RenderersIn(item, true)) {
            if (auto* sprite = dynamic_cast<engine::SpriteRenderer*>(r)) {
                sprite->color = {g, g, g, sprite->color.a};
            }
        }
    }
}

// Eight children give 45 degrees. Children hidden by SetChildCount still count, so hiding some
// does not alter the step.
float GameChooseRotation::GetSingleAngle() const {
    const engine::SceneObject* wheel = obj.Get();
    const std::size_t n = wheel != nullptr ? wheel->childCount() : 0;
    return n == 0 ? 0.0f : 360.0f / static_cast<float>(n);
}

// With eight children, index 3 turns the wheel to 135 degrees. minz is left alone, so the depth of
// full brightness stays where it was.
void GameChooseRotation::SetIndex(int index) {
    start_obj = index;
    SetAngle(GetSingleAngle() * static_cast<float>(index));
}

void GameChooseRotation::SetChildCount(float count) {
    engine::SceneObject* wheel = obj.Get();
    if (wheel == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < wheel->childCount(); ++i) {
        // As count is a float, 2.5 shows children 0, 1 and 2, just as 3 does; zero or less hides
        // every child.
        wheel->GetChild(i)->SetActive(static_cast<float>(i) < count);
    }
}

ConfForLua* ConfForLua::BindConf(engine::SceneObject* object, binding::LuaFunction function) {
    if (object == nullptr) {
        throw std::invalid_argument("ConfForLua.BindConf: no scene object");
    }
    // Each call adds another component, even to an object that already has one.
    auto* conf = object->AddComponent<ConfForLua>();
    conf->m_luafunc = std::move(function);
    return conf;
}

void ConfForLua::AddDoubleValue(const std::string& name, double value) {
    // emplace leaves an existing entry as it is, so a repeated name throws with the first value
    // intact. The script function is not told of additions.
    if (!m_varlist.emplace(name, value).second) {
        throw std::invalid_argument("ConfForLua.AddDoubleValue: \"" + name +
                                    "\" is already present");
    }
}

// Adds the name if it is new. The value is stored before the call, so it stays changed even if the
// script function fails.
void ConfForLua::ChangeValue(const std::string& name, double value) {
    m_varlist[name] = value;
    if (m_luafunc.IsValid()) {
        m_luafunc.Call(name, value);
    }
}

void AniEventHandler::OnCreate() {
    RegisterMessageHandler("AniEventCallBack", [this](const std::optional<std::string>& arg) {
        int type = 0;
        if (arg) {
            const auto [end, ec] = std::from_chars(arg->data(), arg->data() + arg->size(), type);
            // from_chars stops at the first character that does not fit, so the end has to be
            // compared too: "12" gives 12, while "12a" and an empty text are refused. An event
            // without an argument passes as type 0.
            if (ec != std::errc() || end != arg->data() + arg->size()) {
                engine::log::Warning("AniEventHandler: the event type \"" + *arg +
                                     "\" is not an integer");
                return;
            }
        }
        AniEventCallBack(type);
    });
}

void AniEventHandler::AniEventCallBack(int event_type) {
    if (call_back.IsValid()) {
        call_back.Call(event_type);
    }
}

// Replaces each "Panel" in the name and not just the last: "PanelShopPanel" becomes
// "ViewShopView". The step of 5 is the length of the replaced word.
std::string ClosePopupOnBg::ViewName(const std::string& name) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = name.find("Panel", from)) != std::string::npos; from = at + 5) {
        out.append(name, from, at - from).append("View");
    }
    return out.append(name, from, std::string::npos);
}

void ClosePopupOnBg::OnStart() {
    const std::string& name = sceneObject()->name();
    if (!name.ends_with("Panel")) {
        engine::log::Warning("ClosePopupOnBg 只能添加在panel上");
        return;
    }
    // Worked out once, so a later renaming of the object does not change which view is closed.
    view_ = ViewName(name);
    engine::Button* b = GetComponent<engine::Button>();
    if (b == nullptr) {
        b = sceneObject()->AddComponent<engine::Button>();
    }
    button = engine::Ref<engine::Button>(b);
    engine::Ref<ClosePopupOnBg> self(this);
    b->onClick.AddListener([self] {
        // is_enable is read at the click, so it can be switched at any time after the start.
        if (ClosePopupOnBg* c = self.Get(); c != nullptr && c->is_enable) {
            Util::CallMethod("CtrlManager", "Close",
                             {binding::Value(c->view_), binding::Value(1.0)});
        }
    });
}

void ToggleSwitch::OnStart() {
    engine::Toggle* toggle = GetComponent<engine::Toggle>();
    m_tog = engine::Ref<engine::Toggle>(toggle);
    if (toggle == nullptr) {
        return;
    }
    // Has to be set before the Apply call at the end, which brings the graphic in line with the
    // toggle's state before any change is reported.
    m_img = toggle->targetGraphic;
    engine::Ref<ToggleSwitch> self(this);
    toggle->onValueChanged.AddListener([self](bool on) {
        if (ToggleSwitch* s = self.Get()) {
            s->Apply(on);
        }
    });
    Apply(toggle->isOn());
}

// The graphic is what shows while the toggle is off: switching on makes it transparent and leaves
// its red, green and blue alone.
void ToggleSwitch::Apply(bool on) {
    if (engine::Graphic* g = m_img.Get()) {
        engine::Color c = g->color();
        // 255 on the 0 to 1 scale: drawn fully opaque, and what the scripts read back.
        c.a = on ? 0.0f : 255.0f;
        g->SetColor(c);
    }
}

void SubChapterItemHelp::OnStart() {
    engine::Toggle* toggle = GetComponent<engine::Toggle>();
    if (toggle == nullptr) {
        return;
    }
    engine::Ref<SubChapterItemHelp> self(this);
    toggle->onValueChanged.AddListener([self](bool on) {
        if (SubChapterItemHelp* s = self.Get()) {
            s->SetBackGround(on);
        }
    });
    toggle->onValueChanged.AddListener([self](bool on) {
        if (SubChapterItemHelp* s = self.Get()) {
            s->Test(on);
        }
    });
    // Called once directly so that the background matches the toggle from the start; it is active
    // only while the toggle is off.
    SetBackGround(toggle->isOn());
}

void SubChapterItemHelp::SetBackGround(bool on) {
    if (engine::SceneObject* b = background.Get()) {
        b->SetActive(!on);
    }
}

void DestroySelfAfterAudio::OnStart() {
    source = engine::Ref<engine::AudioSource>(GetComponent<engine::AudioSource>());
}

// A missing source counts as finished. The sound has to be playing by the first frame, or the
// object is destroyed then.
void DestroySelfAfterAudio::OnFrame() {
    engine::AudioSource* s = source.Get();
    if (s == nullptr || !s->isPlaying()) {
        engine::Destroy(sceneObject());
    }
}

void DontDestroy::OnStart() {
    sceneObject()->KeepAcrossScenes();
}

void Rotate::OnStart() {
    angle = transform()->eulerAngles();
}

// The angle is accumulated in the component and not read back from the transform, so x and z hold
// their start values and a rotation set by other code is overwritten on the next frame. Scaling by
// the frame time keeps the speed the same at any frame rate.
void Rotate::OnFrame() {
    angle.y += kDegreesPerSecond * static_cast<float>(engine::Application::Instance().deltaTime());
    transform()->SetEulerAngles(angle);
}

}  // namespace Corvane
