// Script registration of the boot: the start-up component's settings, the game manager's
// extraction check, hot update and update of single paths, and the managers known to scripts by
// type.
#include <optional>
#include <string>

#include "binding/core/Stack.h"
#include "host/bind/Surface.h"
#include "host/content/GameManager.h"
#include "host/shell/Main.h"

namespace Corvane {

using binding::ClassBuilder;

void BindMain(binding::Registry& reg) {
    ClassBuilder<Main>(reg, "Main")
        .Property(
            "m_Channel", +[](Main& m) { return m.m_Channel; },
            +[](Main& m, std::string v) { m.m_Channel = std::move(v); })
        .Property(
            "m_BundleMode", +[](Main& m) { return m.m_BundleMode; },
            +[](Main& m, BundleMode v) { m.m_BundleMode = v; })
        .Property(
            "m_LuaBundleMode", +[](Main& m) { return m.m_LuaBundleMode; },
            +[](Main& m, LuaBundleMode v) { m.m_LuaBundleMode = v; })
        .Property(
            "m_UpdateMode", +[](Main& m) { return m.m_UpdateMode; },
            +[](Main& m, UpdateMode v) { m.m_UpdateMode = v; });
}

void BindGameManager(binding::Registry& reg) {
    ClassBuilder<GameManager, Manager>(reg, "GameManager")
        .Method(
            "CheckExtractResource",
            +[](GameManager& gm, std::optional<binding::LuaFunction> fn) {
                GameManager::ExtractCallback callback;
                if (fn && fn->IsValid()) {
                    // The reference lives as long as the extraction run holds the callback.
                    callback = [fn = *fn](bool done, const std::string& message, float progress) {
                        fn.Call(done, message, static_cast<double>(progress));
                    };
                }
                gm.CheckExtractResource(std::move(callback));
            })
        .Method(
            "CheckUpdate",
            +[](GameManager& gm, std::optional<binding::LuaFunction> fn) {
                GameManager::UpdateCallback callback;
                if (fn && fn->IsValid()) {
                    // After the update restarted the script host the function's state is
                    // gone: the last report is skipped without a word.
                    callback = [fn = *fn](bool done, const std::string& message, float progress) {
                        if (fn.IsValid()) {
                            fn.Call(done, message, static_cast<double>(progress));
                        }
                    };
                }
                gm.CheckUpdate(std::move(callback));
            })
        .Method(
            "NeedUpdateSpecific",
            +[](GameManager& gm, const std::string& paths) { return gm.NeedUpdateSpecific(paths); })
        .Method(
            "GetAllDownloadedSize",
            +[](GameManager& gm, const std::string& paths) {
                return gm.GetAllDownloadedSize(paths);
            })
        .Method(
            "UpdateSpecificPath",
            +[](GameManager& gm, const std::string& paths, std::optional<binding::LuaFunction> fn) {
                GameManager::SpecificCallback callback;
                if (fn && fn->IsValid()) {
                    callback = [fn = *fn](double downloaded, double total) {
                        if (fn.IsValid()) {
                            fn.Call(downloaded, total);
                        }
                    };
                }
                gm.UpdateSpecificPath(paths, std::move(callback));
            });
}

}  // namespace Corvane
