/*
 * Moves avatar pictures between the native side, the web server, the data directory and a sprite
 * cache keyed by full path. Calls that take a file name check it first, and the slow work then
 * runs in coroutines. Download writes the fetched bytes to disk and continues in LoadTexture,
 * which reads the file back, decodes it and caches the sprite; Upload caches the picture it sent
 * once the server accepts it. A step that fails ends the routine without calling the callback, so
 * callers must not wait for one. Native replies arrive through message handlers that use the last
 * stored callback.
 */
#include "host/platform/AvatarManager.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/assets/JpegEncode.h"
#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/platform/ConfinedDir.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/render/ScreenCapture.h"
#include "engine/web/WebRequest.h"
#include "host/platform/Activity.h"
#include "host/shell/AppConst.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(AvatarManager, avatarManager, m_avatarMgr, ManagerName::Avatar)

namespace {

double Now() {
    return engine::Application::Instance().time();
}

// The local URL of a file, as the web request reads it on each platform.
std::string FileUrl(const std::string& path) {
    // A Windows path such as C:/x has no leading slash, so the third one is added here; elsewhere
    // the slash of /x supplies it.
    return (engine::Platform::Kind() == engine::PlatformKind::EditorWindows ? "file:///"
                                                                            : "file://") +
           path;
}

// "error_code" read as an integer is 0.
bool Accepted(const nlohmann::json& reply) {
    // A missing or non-numeric code counts as a refusal, even the text "0". Fractions are cut
    // toward zero, so 0.5 is accepted and 1.0 is not.
    auto code = reply.find("error_code");
    if (code == reply.end() || !code->is_number()) {
        return false;
    }
    return code->is_number_float() ? static_cast<long long>(code->get<double>()) == 0
                                   : code->get<long long>() == 0;
}

// The JSON reader's view of a body: the value, or nothing with its error logged.
std::optional<nlohmann::json> ReadJson(const std::string& body) {
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        engine::log::Error(e.what());
        return std::nullopt;
    }
}

// A sprite over the whole picture, pivot at its centre; nothing (logged) when the bytes
// are not a picture.
std::shared_ptr<engine::Sprite> DecodeSprite(std::span<const std::uint8_t> bytes,
                                             const std::string& path) {
    std::string error;
    std::shared_ptr<engine::Texture> texture = engine::Texture::Decode(bytes, path, "", error);
    if (!texture) {
        engine::log::Error("avatar " + path + ": " + error);
        return nullptr;
    }
    return AvatarManager::ChangeTex2DToSprite(texture);
}

// Writes `bytes` to `path`, a file of the data directory, without following links below it.
bool WriteDataFile(const std::string& path, std::string_view bytes) {
    const std::string& dir = Util::DataPath();
    std::string why;
    engine::fs::CreateDirectories(dir);
    std::optional<engine::fs::ConfinedDir> root = engine::fs::ConfinedDir::Open(dir, why);
    // ConfinedDir takes a name relative to its root, so the directory prefix is cut off. `path`
    // must therefore start with DataPath(), as the results of DataFilePath do.
    if (root && root->WriteFile(path.substr(dir.size()), bytes, why)) {
        return true;
    }
    engine::log::Error("avatar " + path + ": cannot write the file: " + why);
    return false;
}

}  // namespace

void AvatarManager::OnCreate() {
    // Pictures last for one run.
    const std::string& dir = Util::DataPath();
    if (engine::fs::IsDirectory(dir)) {
        // DownloadAvatarNoCache prefers an existing file to a fetch, so a .jpg left from an
        // earlier run would hide a newer picture. Files with other extensions are not matched.
        for (const std::string& file : engine::fs::ListFiles(dir, "*.jpg")) {
            engine::fs::RemoveFile(file);
        }
    }
    sceneObject()->KeepAcrossScenes();
    RegisterMessageHandler("avatar_message",
                           [this](const std::optional<std::string>& p) { avatar_message(p); });
    RegisterMessageHandler("get_imei",
                           [this](const std::optional<std::string>& id) { get_imei(id); });
}

void AvatarManager::TakePicture(const char* method, const std::string& file_name,
                                SpriteCallback callback) {
    // Used for the check alone: the activity receives the directory and the name separately, so
    // the joined path is dropped.
    if (!DataFilePath(file_name, method)) {
        return;
    }
    // There is one slot for both camera and photo requests. A second request before the first
    // reply replaces the callback, and any later reply goes to the newer one.
    imgSelectCallback = std::move(callback);
    if (auto activity = AndroidActivity()) {
        activity->CallVoid(method, {Util::DataPath(), file_name});
    }
}

void AvatarManager::OpenCamera(const std::string& file_name_for_save, SpriteCallback callback) {
    TakePicture("TakeCamera", file_name_for_save, std::move(callback));
}

void AvatarManager::OpenPhoto(const std::string& file_name_for_save, SpriteCallback callback) {
    TakePicture("TakePhoto", file_name_for_save, std::move(callback));
}

void AvatarManager::GetAndroidImei(TextCallback callback) {
    imeiCallback = std::move(callback);
    // Asked on every platform; a program without an activity has nobody to answer.
    if (auto activity = engine::NativeActivity::Current()) {
        activity->CallVoid("GetImei");
    }
}

void AvatarManager::UploadAvatar(const std::string& file_name, const std::string& url,
                                 SpriteCallback callback) {
    if (auto path = DataFilePath(file_name, "UploadAvatar")) {
        // `url` is appended as it stands, so it must bring its own leading slash; GetAvatarUrl, in
        // contrast, adds one.
        StartRoutine(Upload(*path, AppConst::AvatarServer + url, std::move(callback)));
    }
}

// On a cache hit the callback runs before this returns; on a miss it runs later, from the routine.
// A file already on disk is not considered: a miss fetches again and overwrites it.
void AvatarManager::TryDownloadAvatar(const std::string& file_name, const std::string& url,
                                      SpriteCallback callback, bool no_sec_www) {
    std::optional<std::string> path = DataFilePath(file_name, "TryDownloadAvatar");
    if (!path) {
        return;
    }
    auto hit = g_avatar_cache.find(*path);
    // A cached sprite may have been destroyed elsewhere while its entry remained. That counts as a
    // miss, and the new download replaces the entry.
    if (hit != g_avatar_cache.end() && hit->second.sprite && hit->second.sprite->IsAlive()) {
        // Refreshing the time on use makes eviction drop the least recently used entry rather than
        // the first one stored.
        hit->second.time = Now();
        // Copied out of the map because the callback may call ClearCache or start something that
        // changes the cache, which would leave `hit` dangling.
        std::shared_ptr<engine::Sprite> sprite = hit->second.sprite;
        if (callback) {
            callback(sprite);
        }
        return;
    }
    StartRoutine(Download(*path, url, std::move(callback), no_sec_www));
}

void AvatarManager::DownloadAvatarNoCache(const std::string& file_name, const std::string& url,
                                          SpriteCallback callback, bool no_sec_www) {
    std::optional<std::string> path = DataFilePath(file_name, "DownloadAvatarNoCache");
    if (!path) {
        return;
    }
    // The file on disk decides here and the sprite cache is not consulted, though LoadTexture
    // still stores its result there.
    if (engine::fs::IsFile(*path)) {
        StartRoutine(LoadTexture(*path, std::move(callback)));
    } else {
        StartRoutine(Download(*path, url, std::move(callback), no_sec_www));
    }
}

void AvatarManager::ClearCache() {
    // Destroys the sprites themselves, including those already handed to callbacks. Eviction in
    // SaveToAvatarCache is milder: it drops only the cache's reference.
    for (auto& [path, data] : g_avatar_cache) {
        if (data.sprite) {
            engine::Destroy(data.sprite.get());
        }
    }
    g_avatar_cache.clear();
}

bool AvatarManager::IsAvatarExsit(const std::string& file_name) const {
    std::optional<std::string> path = DataFilePath(file_name, "IsAvatarExsit");
    return path && engine::fs::IsFile(*path);
}

void AvatarManager::CheckAvatar(const std::string& file_name, SpriteCallback callback) {
    if (auto path = DataFilePath(file_name, "CheckAvatar")) {
        // Nothing is fetched when the file cannot be read: LoadTexture logs a warning and the
        // callback is not called.
        StartRoutine(LoadTexture(*path, std::move(callback)));
    }
}

void AvatarManager::SaveTex(int x, int y, int width, int height, TextureCallback callback) {
    // Capture allocates width * height * 4 bytes, so the sides are bounded before it starts; a
    // negative side would turn into a huge unsigned size there.
    if (width <= 0 || height <= 0 || width > engine::Texture::kMaxSide ||
        height > engine::Texture::kMaxSide) {
        engine::log::Error("SaveTex: a capture of " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels cannot be made");
        return;
    }
    StartRoutine(Capture(x, y, width, height, std::move(callback)));
}

std::shared_ptr<engine::Sprite> AvatarManager::ChangeTex2DToSprite(
    const std::shared_ptr<engine::Texture>& texture) {
    if (!texture) {
        return nullptr;
    }
    engine::SpriteRect rect{0, 0, static_cast<float>(texture->width()),
                            static_cast<float>(texture->height())};
    return std::make_shared<engine::Sprite>(texture->assetPath(), "", texture, rect, 0.5f, 0.5f);
}

bool AvatarManager::WriteTex2DToJPG(const engine::Texture& texture, int quality,
                                    const std::string& file_name) {
    std::optional<std::string> path = DataFilePath(file_name, "WriteTex2DToJPG");
    if (!path) {
        return false;
    }
    std::string jpeg = engine::EncodeJpeg(texture, quality);
    if (jpeg.empty()) {
        engine::log::Error("WriteTex2DToJPG: the texture has no pixels to encode");
        return false;
    }
    return WriteDataFile(*path, jpeg);
}

// Turns the server's address record into the picture's URL. With error_code 0, content "a/b.jpg"
// gives AvatarServer + "/a/b.jpg", while content_type "full" returns the content unchanged. A
// refused code gives nothing and, unlike a malformed record, logs nothing.
std::optional<std::string> AvatarManager::GetAvatarUrl(const std::string& body) {
    std::optional<nlohmann::json> record = ReadJson(body);
    if (!record) {
        return std::nullopt;
    }
    if (!record->is_object()) {
        engine::log::Error("服务器返回的json格式不正确");
        return std::nullopt;
    }
    if (!Accepted(*record)) {
        return std::nullopt;
    }
    auto content = record->find("content");
    if (content == record->end() || !content->is_string()) {
        engine::log::Error("the address record has no text \"content\": " + body);
        return std::nullopt;
    }
    auto type = record->find("content_type");
    if (type != record->end() && type->is_string() && type->get<std::string>() == "full") {
        return content->get<std::string>();
    }
    return AppConst::AvatarServer + "/" + content->get<std::string>();
}

// Stores a sprite under its full path, replacing any earlier one. Trimming comes before the
// insert, so the map can hold kCacheLimit + 1 entries afterwards.
void AvatarManager::SaveToAvatarCache(const std::string& path,
                                      std::shared_ptr<engine::Sprite> sprite) {
    const double now = Now();
    while (g_avatar_cache.size() > kCacheLimit) {
        // The oldest entry; the first in map order among equal times.
        double bound = now + 9999;
        auto oldest = g_avatar_cache.end();
        for (auto it = g_avatar_cache.begin(); it != g_avatar_cache.end(); ++it) {
            if (it->second.time < bound) {
                bound = it->second.time;
                oldest = it;
            }
        }
        if (oldest == g_avatar_cache.end()) {
            // With no entry below the bound there is nothing to erase singly, and the loop would
            // not end; emptying the map ends it.
            g_avatar_cache.clear();
        } else {
            g_avatar_cache.erase(oldest);
        }
    }
    g_avatar_cache[path] = AvatarData{now, std::move(sprite)};
}

void AvatarManager::ResetForTests() {
    imgSelectCallback = nullptr;
    imeiCallback = nullptr;
}

void AvatarManager::avatar_message(const std::optional<std::string>& path) {
    if (!imgSelectCallback) {
        return;
    }
    // A missing payload becomes an empty path, which CheckedDataPath refuses and logs.
    if (std::optional<std::string> checked = CheckedDataPath(path.value_or(""), "avatar_message")) {
        // The callback is copied, not moved, so it stays set and serves further replies until
        // another request replaces it.
        StartRoutine(LoadTexture(*checked, imgSelectCallback));
    }
}

void AvatarManager::get_imei(const std::optional<std::string>& id) {
    if (imeiCallback) {
        // A reply without an id still reaches the callback, as an empty string.
        imeiCallback(id.value_or(std::string()));
    }
}

// The parameters are taken by value because the routine outlives the call that starts it;
// references to the caller's strings could dangle after the first co_await.
engine::Routine AvatarManager::Upload(std::string path, std::string url, SpriteCallback callback) {
    std::shared_ptr<engine::WebRequest> file = engine::WebRequest::Get(FileUrl(path));
    co_await engine::Await(file);
    if (!file->error().empty()) {
        engine::log::Error(file->error());
        co_return;
    }
    std::span<const std::uint8_t> bytes = file->bytes();
    engine::WebForm form;
    // The picture is copied into the form. The field and file names are fixed, so the server does
    // not see the local name.
    form.AddBinaryData("fileUpload", std::string(bytes.begin(), bytes.end()), "test.jpg",
                       "image/jpg");
    std::shared_ptr<engine::WebRequest> post = engine::WebRequest::Post(url, form);
    co_await engine::Await(post);
    if (!post->error().empty()) {
        engine::log::Error(post->error());
        co_return;
    }
    std::optional<nlohmann::json> reply = ReadJson(post->text());
    if (!reply) {
        co_return;
    }
    if (!reply->is_object() || !Accepted(*reply)) {
        engine::log::Error(post->text());
        co_return;
    }
    // The picture that was sent, not the reply, becomes the sprite.
    std::shared_ptr<engine::Sprite> sprite = DecodeSprite(file->bytes(), path);
    if (!sprite) {
        co_return;
    }
    SaveToAvatarCache(path, sprite);
    if (callback) {
        callback(sprite);
    }
}

// Fetches a picture into `path` and loads it from there. With no_sec_www the reply to `url` is the
// picture itself; otherwise it is a JSON record, and a second request fetches the address that
// GetAvatarUrl finds in it.
engine::Routine AvatarManager::Download(std::string path, std::string url, SpriteCallback callback,
                                        bool no_sec_www) {
    std::shared_ptr<engine::WebRequest> www = engine::WebRequest::Get(url);
    co_await engine::Await(www);
    if (!www->error().empty()) {
        engine::log::Error(www->error());
        co_return;
    }
    if (!no_sec_www) {
        std::optional<std::string> address = GetAvatarUrl(www->text());
        if (!address) {
            co_return;
        }
        www = engine::WebRequest::Get(*address);
        co_await engine::Await(www);
        if (!www->error().empty()) {
            co_return;
        }
    }
    std::span<const std::uint8_t> body = www->bytes();
    const bool written = WriteDataFile(
        path, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    // `body` is a view of the request's bytes, so the request may be released only after the
    // write. Releasing it here avoids holding the download while LoadTexture reads the same
    // picture again.
    www.reset();
    if (written) {
        co_await LoadTexture(std::move(path), std::move(callback));
    }
}

engine::Routine AvatarManager::LoadTexture(std::string path, SpriteCallback callback) {
    std::shared_ptr<engine::WebRequest> file = engine::WebRequest::Get(FileUrl(path));
    co_await engine::Await(file);
    if (!file->error().empty()) {
        engine::log::Warning(file->error());
        co_return;
    }
    std::shared_ptr<engine::Sprite> sprite = DecodeSprite(file->bytes(), path);
    file.reset();
    if (!sprite) {
        co_return;
    }
    // Cached before the callback runs, so a callback that asks TryDownloadAvatar for the same file
    // gets this sprite at once.
    SaveToAvatarCache(path, sprite);
    if (callback) {
        callback(sprite);
    }
}

engine::Routine AvatarManager::Capture(int x, int y, int width, int height,
                                       TextureCallback callback) {
    // Waits for the end of the frame so that the read sees what the frame has drawn.
    co_await engine::EndOfFrame{};
    // Colour only, no mipmaps: the texture's pixels are opaque whatever the screen held.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    engine::ScreenCapture::Read(x, y, width, height, rgba);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    auto texture = std::make_shared<engine::Texture>("", "", width, height, std::move(rgba));
    if (callback) {
        callback(texture);
    }
}

}  // namespace Corvane
