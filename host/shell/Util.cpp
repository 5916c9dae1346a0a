/*
 * Works out the data directory for the current platform and forwards calls to the script host.
 * DataPath keeps its result in m_DataPath, and GetRelativePath and IsFileInDataPath build on it.
 * The script helpers look up the LuaManager through the facade at each call; when that gives null
 * they return an empty result or 0, or do nothing, so their callers need no check of their own
 * beforehand.
 */
#include "host/shell/Util.h"

#include <algorithm>
#include <cctype>

#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "host/framework/Facade.h"
#include "host/shell/AppConst.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"

namespace Corvane {

std::string Util::m_DataPath;

namespace {

std::string Lower(std::string s) {
    // std::tolower expects values in the range of unsigned char, and a plain char may be negative.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

LuaManager* ScriptHost() {
    return AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
}

}  // namespace

const std::string& Util::DataPath() {
    if (!m_DataPath.empty()) {
        return m_DataPath;
    }
    const engine::PlatformSettings& s = engine::Platform::Settings();
    const std::string game = Lower(AppConst::AppName);
    switch (s.kind) {
        case engine::PlatformKind::EditorMac: {
            const std::string& app = s.appDataDir;
            size_t slash = app.rfind('/');
            // The folder goes beside the last component of appDataDir: "/work/Assets" with the
            // name "demo" gives "/work/demo/"; without a slash the result is the relative "demo/".
            m_DataPath = (slash == std::string::npos ? std::string() : app.substr(0, slash + 1)) +
                         game + "/";
            break;
        }
        case engine::PlatformKind::EditorWindows:
            m_DataPath = "c:/" + game + "/";
            break;
        case engine::PlatformKind::Android:
        case engine::PlatformKind::IPhone:
        case engine::PlatformKind::Desktop:
            // The desktop player keeps its data in the per-install directory like a
            // phone: a drive-letter path would be a relative folder on this system.
            m_DataPath = s.persistentDir + "/" + game + "/";
            break;
    }
    return m_DataPath;
}

void Util::ResetDataPath() {
    // DataPath returns a reference to this string, so references taken earlier read as empty until
    // it is computed again.
    m_DataPath.clear();
}

std::string Util::AppContentPath() {
    return engine::Platform::Settings().contentDir + "/";
}

std::string Util::GetRelativePath() {
    return "file://" + DataPath();
}

bool Util::IsFileInDataPath(const std::string& name) {
    return engine::fs::IsFile(DataPath() + name);
}

int Util::CheckRuntimeFile() {
    if (!engine::Platform::IsEditor()) {
        return 0;
    }
    const std::string dir = engine::Platform::Settings().appDataDir + "/StreamingAssets/";
    // Content is checked before the generated sources, so when both are missing the result is -1.
    if (!engine::fs::IsDirectory(dir) || engine::fs::ListFiles(dir).empty() ||
        !engine::fs::IsFile(dir + "files.txt")) {
        return -1;
    }
    const std::string generated = AppConst::FrameworkRoot() + "/binding/generated/";
    if (engine::fs::IsDirectory(generated) && !engine::fs::ListFiles(generated).empty()) {
        return 0;
    }
    return -2;
}

std::optional<std::vector<binding::Value>> Util::CallMethod(
    const std::string& module, const std::string& func, const std::vector<binding::Value>& args) {
    LuaManager* host = ScriptHost();
    if (host == nullptr) {
        return std::nullopt;
    }
    // Joins the two into one dotted name: "Game" and "Start" become "Game.Start".
    return host->CallFunction(module + "." + func, args);
}

std::optional<binding::LuaFunction> Util::GetLuaFunction(const std::string& module,
                                                         const std::string& func) {
    LuaManager* host = ScriptHost();
    if (host == nullptr) {
        return std::nullopt;
    }
    return host->GetFunction(module, func);
}

void Util::ClearMemory() {
    // The host has no collector of its own; its memory is released deterministically.
    if (LuaManager* host = ScriptHost()) {
        host->LuaGC();
    }
}

long Util::GetLuaObjectCount() {
    LuaManager* host = ScriptHost();
    // A manager whose `lua` is null also counts as 0 objects.
    return host != nullptr && host->lua != nullptr ? host->lua->ObjectCount() : 0;
}

}  // namespace Corvane
