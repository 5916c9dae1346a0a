/*
 * Carries the start-up settings of a scene into the process-wide configuration and starts the
 * application facade. RegisterType makes the settings readable from scene files, OnCreate
 * translates them into AppConst flags, and OnStart launches the facade, which relies on OnCreate
 * having run first.
 */
#include "host/shell/Main.h"

#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"
#include "engine/platform/Device.h"
#include "engine/platform/Platform.h"
#include "host/framework/Facade.h"

namespace Corvane {
namespace {

// An enumeration setting read from the scene: only the enumeration's own values.
template <class E>
engine::ComponentField EnumField(std::string name, E Main::*member, int last) {
    return engine::Field<Main>(
        std::move(name), [member](const Main& m) { return static_cast<int>(m.*member); },
        [member, last](Main& m, const nlohmann::json& v) {
            // Checked before the cast, so the member keeps its old value when this throws. With
            // `last` = 2, the values 0, 1 and 2 pass, while -1, 3 and 1.0 are refused.
            if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > last) {
                throw std::invalid_argument("expected an integer from 0 to " +
                                            std::to_string(last) + ", got " + v.dump());
            }
            m.*member = static_cast<E>(v.get<int>());
        });
}

}  // namespace

void Main::RegisterType() {
    // Makes repeated calls harmless: the type is registered once.
    if (engine::ComponentRegistry::IsRegistered(kTypeName)) {
        return;
    }
    engine::ComponentRegistry::Register<Main>({
        engine::Field("m_Channel", &Main::m_Channel),
        EnumField("m_BundleMode", &Main::m_BundleMode,
                  static_cast<int>(BundleMode::EDITOR_USE_BUNDLE)),
        EnumField("m_LuaBundleMode", &Main::m_LuaBundleMode,
                  static_cast<int>(LuaBundleMode::EDITOR_USE_BUNDLE)),
        EnumField("m_UpdateMode", &Main::m_UpdateMode,
                  static_cast<int>(UpdateMode::MOBILE_AND_EDITOR_UPDATE)),
    });
}

void Main::OnCreate() {
    // Runs before any manager exists, so every manager sees the final settings.
    if (!m_Channel.empty()) {
        // An empty channel in the scene leaves the value already in AppConst.
        AppConst::Channel = m_Channel;
    }
    AppConst::DebugMode = false;
    if (!keepEngineLog) {
        engine::log::SetEnabled(false);
    }
    AppConst::Access_info = engine::Device::UniqueIdentifier();
    // The mode becomes two flags, UpdateMode and EditorUpdate: MOBILE_UPDATE gives true and false,
    // NOT_UPDATE gives false and false, MOBILE_AND_EDITOR_UPDATE gives true and true.
    AppConst::UpdateMode = m_UpdateMode != UpdateMode::NOT_UPDATE;
    AppConst::EditorUpdate = m_UpdateMode == UpdateMode::MOBILE_AND_EDITOR_UPDATE;
    // Read by LuaLoader's constructor and by InitLuaPath: in the editor, DEFAULT selects loose
    // script files and EDITOR_USE_BUNDLE selects bundles.
    AppConst::luaDebugMode = m_LuaBundleMode == LuaBundleMode::DEFAULT;
    // Stays false outside the editor, whatever the scene's bundle mode is.
    AppConst::EidtorNotUseBundle =
        engine::Platform::IsEditor() && m_BundleMode == BundleMode::DEFAULT;
}

void Main::OnStart() {
    AppFacade::Instance().StartUp();
}

}  // namespace Corvane
