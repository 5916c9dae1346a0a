#pragma once

#include <cstdint>
#include <string>

// Platform emulation: which platform the host believes it runs on and where its
// directories are. Every platform branch of the host reads these settings, so each
// branch can be run here. Filled from the command line before anything else runs.
namespace engine {

enum class PlatformKind { Android, IPhone, EditorMac, EditorWindows, Desktop };

struct PlatformSettings {
    PlatformKind kind = PlatformKind::Desktop;
    std::string persistentDir;  // per-install writable directory
    std::string contentDir;     // package content directory (read-only)
    std::string appDataDir;     // application data directory (editor paths)
    std::string driveRoot;  // folder standing in for the "c:/" drive; empty: below persistentDir
    std::string engineVersion;  // overrides the reported engine version when not empty
    std::string caFile;         // extra trust anchors for HTTPS web requests
    std::string sysRoot;     // folder standing in for "/" of the device's status files; empty: "/"
    std::string builtinDir;  // the engine's built-in resources (audio clips, materials)
    bool realtime = false;   // pace frames to the wall clock instead of fixed steps
    // Largest body a web request keeps in memory; a longer answer or file fails the request.
    std::uint64_t webBodyLimit = 512ull << 20;
    // A web transfer fails when no byte has moved for this many seconds (also while it
    // connects), so callers' retry rules take over instead of waiting for ever.
    long webStallSeconds = 30;
};

class Platform {
  public:
    static PlatformSettings& Settings();

    static PlatformKind Kind() { return Settings().kind; }
    static bool IsEditor();
    static bool IsPhone();
    static bool Is64Bit() { return sizeof(void*) == 8; }
    static const char* Name(PlatformKind kind);
    static bool Parse(const std::string& name, PlatformKind& out);

    // The folder standing in for the "c:/" drive: driveRoot, or persistentDir + "/drive_c".
    static std::string DriveRoot();
    // A device status file such as "/sys/class/power_supply/battery/capacity", below sysRoot.
    static std::string SystemFile(const std::string& absolutePath);

    // The engine's version string, recorded by content extraction.
    static std::string EngineVersion();
};

}  // namespace engine
