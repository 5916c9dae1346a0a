/*
 * Holds the process-wide platform settings and derives names, paths and the version from them. The
 * values are read afresh on each call, so a changed setting takes effect at once, but access has
 * no lock.
 */
#include "engine/platform/Platform.h"

namespace engine {

PlatformSettings& Platform::Settings() {
    static PlatformSettings settings;
    return settings;
}

bool Platform::IsEditor() {
    return Kind() == PlatformKind::EditorMac || Kind() == PlatformKind::EditorWindows;
}

bool Platform::IsPhone() {
    return Kind() == PlatformKind::Android || Kind() == PlatformKind::IPhone;
}

const char* Platform::Name(PlatformKind kind) {
    switch (kind) {
        case PlatformKind::Android:
            return "android";
        case PlatformKind::IPhone:
            return "ios";
        case PlatformKind::EditorMac:
            return "editor-mac";
        case PlatformKind::EditorWindows:
            return "editor-win";
        case PlatformKind::Desktop:
            return "desktop";
    }
    return "desktop";
}

bool Platform::Parse(const std::string& name, PlatformKind& out) {
    // Matching goes through Name(), so both directions agree; a new kind must be added to this
    // list as well. Matching is case-sensitive, and `out` stays unchanged on failure.
    for (PlatformKind k : {PlatformKind::Android, PlatformKind::IPhone, PlatformKind::EditorMac,
                           PlatformKind::EditorWindows, PlatformKind::Desktop}) {
        if (name == Name(k)) {
            out = k;
            return true;
        }
    }
    return false;
}

std::string Platform::SystemFile(const std::string& absolutePath) {
    const std::string& root = Settings().sysRoot;
    // Plain concatenation, so the path must begin with "/".
    return root.empty() ? absolutePath : root + absolutePath;
}

std::string Platform::DriveRoot() {
    const PlatformSettings& s = Settings();
    if (!s.driveRoot.empty()) {
        return s.driveRoot;
    }
    // With both settings empty the drive is "drive_c" in the working directory.
    return s.persistentDir.empty() ? std::string("drive_c") : s.persistentDir + "/drive_c";
}

std::string Platform::EngineVersion() {
    const std::string& v = Settings().engineVersion;
    return v.empty() ? std::string(CORVANE_VERSION) : v;
}

}  // namespace engine
