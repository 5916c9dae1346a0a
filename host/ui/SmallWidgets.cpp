#include "host/ui/SmallWidgets.h"

#include <charconv>
#include <stdexcept>

#include "binding/core/Stack.h"
#include "engine/assets/Instantiate.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/ui/text/TextLabel.h"

namespace Corvane {

namespace {

const bool kRegistered = [] {
    using engine::ComponentRegistry;
    using engine::Field;
    ComponentRegistry::Register<ShowTips>({
        Field<ShowTips>(
            "m_text",
            [](const ShowTips& t) {
                return t.m_text ? nlohmann::json(t.m_text->sceneObject()->name())
                                : nlohmann::json();
            },
            [](ShowTips& t, const nlohmann::json& v) {
                engine::SceneObject* o = engine::ResolveObject(v);
                auto* label = o != nullptr ? o->GetComponent<engine::TextLabel>() : nullptr;
                if (label == nullptr) {
                    throw std::invalid_argument("not an object of the tree with a text label");
                }
                t.m_text = engine::Ref<engine::TextLabel>(label);
            }),
        Field("m_tips", &ShowTips::m_tips),
        Field("interval", &ShowTips::interval),
    });
    ComponentRegistry::Register<ConfForLua>();
    ComponentRegistry::Register<AniEventHandler>();
    ComponentRegistry::Register<DontDestroy>();
    ComponentRegistry::Register<EffectDuration>({Field("duration", &EffectDuration::duration)});
    ComponentRegistry::Register<Rotate>();
    return true;
}();

}  // namespace

void ShowTips::OnStart() {
    if (!m_tips.empty()) {
        StartRoutine(Cycle());
    }
}

engine::Routine ShowTips::Cycle() {
    while (true) {
        if (engine::TextLabel* label = m_text.Get()) {
            const int n = static_cast<int>(m_tips.size());
            label->SetText(m_tips[static_cast<std::size_t>(engine::Random::Range(0, n))]);
        }
        co_await engine::WaitSeconds{interval};
    }
}

ConfForLua* ConfForLua::BindConf(engine::SceneObject* object, binding::LuaFunction function) {
    if (object == nullptr) {
        throw std::invalid_argument("ConfForLua.BindConf: no scene object");
    }
    auto* conf = object->AddComponent<ConfForLua>();
    conf->m_luafunc = std::move(function);
    return conf;
}

void ConfForLua::AddDoubleValue(const std::string& name, double value) {
    if (!m_varlist.emplace(name, value).second) {
        throw std::invalid_argument("ConfForLua.AddDoubleValue: \"" + name +
                                    "\" is already present");
    }
}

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

void DontDestroy::OnStart() {
    sceneObject()->KeepAcrossScenes();
}

void Rotate::OnStart() {
    angle = transform()->eulerAngles();
}

void Rotate::OnFrame() {
    angle.y += kDegreesPerSecond * static_cast<float>(engine::Application::Instance().deltaTime());
    transform()->SetEulerAngles(angle);
}

}  // namespace Corvane
