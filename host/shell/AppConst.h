#pragma once

#include <string>

namespace Corvane {

// How the editor loads assets.
enum class BundleMode { DEFAULT = 0, EDITOR_USE_BUNDLE = 1 };
// How the editor loads scripts.
enum class LuaBundleMode { DEFAULT = 0, EDITOR_USE_BUNDLE = 1 };
// Whether the hot update runs, on devices only or in the editor too.
enum class UpdateMode { MOBILE_UPDATE = 0, NOT_UPDATE = 1, MOBILE_AND_EDITOR_UPDATE = 2 };

// The one process-wide configuration: fixed constants and the settings that the
// start-up component, the game manager and the scripts fill in. Static only.
struct AppConst {
    // Constants.
    static constexpr bool LuaBundleMode = true;
    static constexpr bool AtlasMode = true;
    static constexpr int TimerInterval = 1;
    static constexpr int GameFrameRate = 60;
    static constexpr const char* PrefabPath = "prefabs/";
    static constexpr const char* HotResourcesPath = "hotresources/";
    static constexpr const char* ScenePath = "scenes/";
    static constexpr const char* TexPrefabPath = "textureprefab/";
    static constexpr const char* AudioPrefabPath = "audioprefab/";
    static constexpr const char* SoundPath = "hotresources/sound";
    static constexpr const char* AppName = "Corvane";
    static constexpr const char* LuaTempDir = "Lua/";
    static constexpr const char* AppPrefix = "Corvane_";
    static constexpr const char* ExtName = ".kelbund";
    static constexpr const char* AssetDir = "StreamingAssets";
    static constexpr const char* AssetDir_win = "StreamingAssets_win";
    static constexpr const char* AssetDir_andorid = "StreamingAssets_android";
    static constexpr const char* AssetDir_ios = "StreamingAssets_ios";

    // Mutable settings, in declaration order, with their initial values.
    static inline bool DebugMode = true;
    static inline bool luaDebugMode = true;
    static inline bool UpdateMode = true;
    static inline bool EditorUpdate = false;
    static inline bool LuaByteMode = false;
    static inline bool EidtorNotUseBundle = false;
    static inline std::string UserId = "";
    static inline std::string EntryHost = "127.0.0.1";
    static inline int EntryPort = 80;
    static inline int SocketPort = 10000;
    static inline std::string SocketAddress = "";
    static inline int HTTPPort = 80;
    static inline std::string AvatarServer = "";
    static inline std::string PatchServer = "";
    static inline std::string PatchPath = "/patch_";
    static inline std::string PlatformName = "PC";
    static inline std::string Access_info = "";
    static inline std::string Channel = "";
    static inline int AssetCacheSize = 1000;

    // Editor-only derived paths.
    static std::string FrameworkRoot();
    static std::string GoMapPath();
};

}  // namespace Corvane
