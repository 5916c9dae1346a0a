#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/Asset.h"
#include "engine/core/Routine.h"
#include "host/framework/Base.h"

namespace Corvane {

// One picture of the memory cache.
struct AvatarData {
    double time = 0;  // game time of the insertion or the last hit: the eviction order
    std::shared_ptr<engine::Sprite> sprite;
};

// The players' pictures: taking one with the phone's camera or photo picker, uploading it
// to the avatar server, downloading others' (directly or through an address record),
// keeping them as files in the data directory and as sprites in a memory cache, plus
// screen capture, texture-to-sprite and JPEG writing. Answers go to the caller's function;
// on any error it is simply not called (the error is logged).
//
// File names from scripts are taken below the data directory; a name that could leave it
// (absolute, "..", a backslash, a NUL) is refused with a logged error. Pictures are files
// of one run: every "*.jpg" directly in the data directory is removed at creation.
class AvatarManager : public Manager {
    CORVANE_COMPONENT("AvatarManager")

  public:
    using SpriteCallback = std::function<void(const std::shared_ptr<engine::Sprite>&)>;
    using TextureCallback = std::function<void(const std::shared_ptr<engine::Texture>&)>;
    using TextCallback = std::function<void(const std::string&)>;

    // The cache holds at most this many entries before an insertion (so one more after it).
    static constexpr std::size_t kCacheLimit = 100;

    // Process-wide: the last camera/photo request's and the last identifier request's
    // functions; a new request replaces them, an answer keeps them.
    static inline SpriteCallback imgSelectCallback;
    static inline TextCallback imeiCallback;
    std::map<std::string, AvatarData> g_avatar_cache;

    void OnCreate() override;

    static void OpenCamera(const std::string& file_name_for_save, SpriteCallback callback);
    static void OpenPhoto(const std::string& file_name_for_save, SpriteCallback callback);
    static void GetAndroidImei(TextCallback callback);

    void UploadAvatar(const std::string& file_name, const std::string& url,
                      SpriteCallback callback);
    void TryDownloadAvatar(const std::string& file_name, const std::string& url,
                           SpriteCallback callback, bool no_sec_www);
    void DownloadAvatarNoCache(const std::string& file_name, const std::string& url,
                               SpriteCallback callback, bool no_sec_www);
    void ClearCache();
    bool IsAvatarExsit(const std::string& file_name) const;
    void CheckAvatar(const std::string& file_name, SpriteCallback callback);
    void SaveTex(int x, int y, int width, int height, TextureCallback callback);
    static std::shared_ptr<engine::Sprite> ChangeTex2DToSprite(
        const std::shared_ptr<engine::Texture>& texture);
    // False (logged) when the name is refused, the texture has no pixels or the file
    // cannot be written.
    bool WriteTex2DToJPG(const engine::Texture& texture, int quality, const std::string& file_name);

    // The picture address an address record gives; nothing (logged where the record is
    // not JSON or not an object) when it gives none.
    static std::optional<std::string> GetAvatarUrl(const std::string& body);
    void SaveToAvatarCache(const std::string& path, std::shared_ptr<engine::Sprite> sprite);

    static void ResetForTests();

  private:
    static void TakePicture(const char* method, const std::string& file_name,
                            SpriteCallback callback);
    void avatar_message(const std::optional<std::string>& path);
    void get_imei(const std::optional<std::string>& id);

    engine::Routine Upload(std::string path, std::string url, SpriteCallback callback);
    engine::Routine Download(std::string path, std::string url, SpriteCallback callback,
                             bool no_sec_www);
    engine::Routine LoadTexture(std::string path, SpriteCallback callback);
    engine::Routine Capture(int x, int y, int width, int height, TextureCallback callback);
};

}  // namespace Corvane
