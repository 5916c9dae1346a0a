// The game manager's hot update: the patch server's file list against the installed one,
// the differing files downloaded into the staging directory and verified, then installed
// together with the new list, and the script host rebuilt when anything changed.
//
// Nothing installed changes before every download of the run has verified. The staged
// copies and the transfers still arriving survive a killed process, so the next run
// picks up where this one stopped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/core/Application.h"
#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/DownloadCache.h"
#include "engine/web/WebRequest.h"
#include "host/assets/ResourceManager.h"
#include "host/content/GameManager.h"
#include "host/content/Md5.h"
#include "host/shell/AppConst.h"
#include "host/shell/AppView.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsHttps(const std::string& url) {
    if (url.size() < 8) {
        return false;
    }
    std::string scheme = url.substr(0, 8);
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme == "https://";
}

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", bytes / 1048576.0);
    return text;
}

std::string DownloadMessage(double downloaded, double total) {
    return "正在下载文件:" + Megabytes(downloaded) + "M/" + Megabytes(total) + "M";
}

float Ratio(double downloaded, double total) {
    return total > 0 ? static_cast<float>(downloaded / total) : 1.f;
}

// The MD5 of a file, or empty when it cannot be read.
std::string DigestOf(const std::string& path) {
    try {
        return Md5File(path);
    } catch (const std::exception&) {
        return {};
    }
}

// A file's size and modification time (nanoseconds), as a staged download is recognised.
std::pair<std::uint64_t, std::int64_t> StampFrom(const struct stat& info) {
    return std::make_pair(
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

// The stamp of a regular file (not following a link); none for anything else.
std::optional<std::pair<std::uint64_t, std::int64_t>> StampOf(const std::string& path) {
    struct stat info {};
    if (::lstat(engine::fs::Resolve(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return StampFrom(info);
}

// Moves a file known to be a regular file (a staged download) to `to`: a plain rename,
// or the file layer's move where that fails (another file system).
bool MoveStaged(const std::string& from, const std::string& to) {
    return ::rename(engine::fs::Resolve(from).c_str(), engine::fs::Resolve(to).c_str()) == 0 ||
           engine::fs::MoveFile(from, to);
}

// What the staging tree holds below one folder: every entry that is not a folder, by its
// name relative to the tree's root, with its stamp when it is a regular file.
struct StagedEntry {
    std::string name;
    std::optional<std::pair<std::uint64_t, std::int64_t>> stamp;  // none: not a plain file
};

// Walks the folder open as `folder` (which it closes), without following links. The type
// comes from the folder listing, and a regular file's stamp from a look-up relative to
// its folder, so an entry costs one call. False, with the reason, when a folder cannot
// be read.
bool WalkStaging(int folder, const std::string& prefix, std::vector<StagedEntry>& out,
                 std::string& why) {
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        why = std::strerror(errno);
        ::close(folder);
        return false;
    }
    bool ok = true;
    errno = 0;
    while (dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        bool known = false;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                why = prefix + std::string(name) + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            known = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            const int sub = ::openat(::dirfd(listing), entry->d_name,
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !WalkStaging(sub, prefix + std::string(name) + "/", out, why)) {
                if (sub < 0) {
                    why = prefix + std::string(name) + ": " + std::strerror(errno);
                }
                ok = false;
                break;
            }
        } else {
            StagedEntry staged{prefix + std::string(name), std::nullopt};
            if (type == DT_REG && known) {
                staged.stamp = StampFrom(info);
            }
            out.push_back(std::move(staged));
        }
        errno = 0;
    }
    if (ok && errno != 0) {
        why = prefix + ": " + std::strerror(errno);
        ok = false;
    }
    ::closedir(listing);
    return ok;
}

// An error that ends an update run; the frame loop logs it with the manager's name.
[[noreturn]] void Stop(const std::string& why) {
    throw std::runtime_error("update stopped: " + why);
}

}  // namespace

void GameManager::CheckUpdate(UpdateCallback callback) {
    StartRoutine(OnUpdateResource(std::move(callback)));
}

std::string GameManager::GetUpdateUrl() {
    std::string url = AppConst::PatchServer + AppConst::PatchPath;
    if (AppConst::DebugMode) {
        url += "debug_";
    }
    switch (engine::Platform::Kind()) {
        case engine::PlatformKind::Android:
            return url + "android/";
        case engine::PlatformKind::IPhone:
            return url + "ios/";
        case engine::PlatformKind::EditorMac:
            return url + "osx/";
        default:
            return url + "win/";
    }
}

bool GameManager::EnsureFolderOf(const std::string& path) {
    const std::string folder = ParentOf(path);
    if (folder.empty() || m_readyFolders.contains(folder)) {
        return true;
    }
    if (engine::fs::IsDirectory(folder) || engine::fs::CreateDirectories(folder)) {
        m_readyFolders.insert(folder);
        return true;
    }
    return false;
}

engine::Routine GameManager::OnUpdateResource(UpdateCallback callback) {
    downloading_files.clear();
    m_readyFolders.clear();
    max_download_size = 0;
    m_update_failed = false;
    const std::string dataPath = Util::DataPath();
    const std::string url = GetUpdateUrl();
    std::string message = kUpdatingText;
    auto report = [&callback](bool done, const std::string& text, float progress) {
        if (callback) {
            callback(done, text, progress);
        }
    };

    // Content comes only over an authenticated channel; anything else is a list that
    // could not be fetched, and nothing is requested from it.
    std::shared_ptr<engine::WebRequest> listRequest;
    if (IsHttps(url)) {
        listRequest = engine::WebRequest::Get(url + kFileListName);
        engine::log::Info("LoadUpdate---->>>" + listRequest->url());
        int not_ok_count = 0;
        while (!listRequest->IsDone() && not_ok_count < kListWaitFrames) {
            ++not_ok_count;
            co_await engine::NextFrame{};
        }
    } else {
        engine::log::Error("update: the patch URL " + url + " is not https; nothing is fetched");
    }
    if (!listRequest || !listRequest->IsDone() || !listRequest->error().empty()) {
        if (listRequest) {
            engine::log::Error("update: the file list " + listRequest->url() + " " +
                               (listRequest->IsDone() ? "failed: " + listRequest->error()
                                                      : std::string("did not arrive in time")));
        }
        report(false, kListErrorText, 0.f);
        co_return;
    }

    if (!engine::fs::IsDirectory(dataPath) && !engine::fs::CreateDirectories(dataPath)) {
        Stop("cannot create the data directory " + dataPath);
    }
    const std::string listBytes = listRequest->text();
    const FileList remote = FileList::SplitAtLf(listRequest->url(), listBytes);
    // Every remote entry decides a path: one that would leave the data directory makes
    // the whole list unusable, reported like a list that could not be fetched.
    for (std::size_t i = 0; i < remote.size(); ++i) {
        if (remote.line(i).empty()) {
            continue;
        }
        std::string why;
        const std::string name = SplitFields(remote.line(i)).front();
        if (!IsSafeName(name, &why)) {
            engine::log::Error("update: the file list " + remote.source() + " is refused, line " +
                               std::to_string(i + 1) + ": " + why);
            report(false, kListErrorText, 0.f);
            co_return;
        }
        if (!remote.Parse(
                i, kFieldName | kFieldMd5 | kFieldSize | (i == 0 ? unsigned{kFieldVersion} : 0u))) {
            Stop("the file list " + remote.source() + " is malformed");
        }
    }
    bool is_updated = false;
    double total_file_size = 0;
    report(false, kListArrivedText, 1.f);

    if (NoNeedUpdate(remote)) {
        report(true, kNothingToUpdateText, 1.f);
        co_return;
    }

    // Select what is neither staged nor installed with the listed digest.
    struct Needed {
        std::string name;
        std::string localfile;
        std::string digest;
        double size;
    };
    std::vector<Needed> need_update_file;
    std::set<std::string> selected;
    for (std::size_t i = 0; i < remote.size(); ++i) {
        if (remote.line(i).empty()) {
            continue;
        }
        const FileEntry entry = *remote.Parse(i, kFieldName | kFieldMd5 | kFieldSize);
        const std::string name = TrimSpace(entry.name);
        const std::string localfile = TrimSpace(dataPath + entry.name);
        const std::string stagedfile = TrimSpace(dataPath + kStagingDir + entry.name);
        const std::string digest = TrimSpace(entry.md5);
        bool upToDate = false;
        if (engine::fs::IsFile(stagedfile)) {
            upToDate = DigestOf(stagedfile) == digest;
            if (upToDate) {
                RememberVerified(stagedfile, digest);
            }
        } else if (engine::fs::IsFile(localfile)) {
            upToDate = DigestOf(localfile) == digest;
        }
        if (upToDate) {
            continue;
        }
        is_updated = true;
        if (selected.insert(localfile).second) {
            need_update_file.push_back({name, localfile, digest, static_cast<double>(entry.size)});
            total_file_size += static_cast<double>(entry.size);
        }
    }
    co_await engine::NextFrame{};

    int count = 0;
    for (const Needed& file : need_update_file) {
        if (!EnsureFolderOf(file.localfile)) {
            Stop("cannot create the folder of " + file.localfile);
        }
        StartRoutine(
            DownloadOneFile(url + file.name, file.name, file.localfile, file.digest, file.size));
        ++count;
        while (true) {
            if (m_update_failed) {
                co_return;
            }
            if (count <= kMaxUnfinished) {
                break;
            }
            const double downloaded = GetDownloadedSize();
            report(false, DownloadMessage(downloaded, total_file_size),
                   Ratio(downloaded, total_file_size));
            // One frame on, looked at once the frame's routines have run: this routine
            // started before its downloads and so resumes before them, and at the end of
            // the frame it sees what they verified in it instead of a frame late.
            co_await engine::NextFrame{};
            co_await engine::EndOfFrame{};
            count = NotFinishedCount();
        }
    }
    while (NotFinishedCount() > 0) {
        const double downloaded = GetDownloadedSize();
        if (m_update_failed) {
            co_return;
        }
        report(false, DownloadMessage(downloaded, total_file_size),
               Ratio(downloaded, total_file_size));
        co_await engine::NextFrame{};
        co_await engine::EndOfFrame{};
    }

    // Files installed from the staging directory change the content as much as files
    // downloaded now (after a cut-off installation they are the rest of it): either way
    // the running scripts and manifest are no longer those of the installed content.
    const int installed = InstallStaged(dataPath, remote);
    // Replaced whole but not forced to disk, like the files it lists: a killed process
    // leaves the old or the new list, and a list lost to a power cut only means the next
    // run compares the files' digests again.
    if (!engine::fs::WriteFile(dataPath + kFileListName, listBytes, false)) {
        Stop("cannot write " + dataPath + kFileListName);
    }
    listRequest.reset();
    co_await engine::EndOfFrame{};

    if (is_updated || installed > 0) {
        engine::DownloadCache::ClearCache();
        LuaManager* lua = luaManager();
        if (lua != nullptr) {
            lua->Restart();
        }
        if (ResourceManager* resources = resManager()) {
            resources->UnloadAssetBundle(kManifestName, false);
            engine::Ref<GameManager> self(this);
            resources->Initialize(kManifestName, [self] {
                if (GameManager* gm = self.Get()) {
                    gm->StartRoutine([gm] { return gm->CheckExtractLuaFiles(); });
                }
            });
        }
        if (lua != nullptr) {
            lua->InitLuaBundle();
        }
    }
    // After a restart the callback belonged to the disposed script state: the binding
    // skips it, and the restarted main script takes over.
    report(true, message, 1.f);
    downloading_files.clear();
}

bool GameManager::NoNeedUpdate(const FileList& remote) {
    const std::string dataPath = Util::DataPath();
    if (!engine::fs::IsFile(dataPath + kFileListName)) {
        return false;  // nothing recorded as installed: every file is checked
    }
    std::optional<FileList> local = FileList::ReadLinesFromFile(dataPath + kFileListName);
    if (!local) {
        return false;
    }
    for (std::size_t i = 0; i < local->size(); ++i) {
        if (i >= remote.size()) {
            return false;
        }
        const unsigned fields = kFieldName | kFieldMd5 | (i == 0 ? unsigned{kFieldVersion} : 0u);
        std::optional<FileEntry> mine = local->Parse(i, fields);
        std::optional<FileEntry> theirs =
            remote.line(i).empty() ? std::nullopt : remote.Parse(i, fields);
        if (!mine || !theirs) {
            return false;  // an entry that cannot be compared is taken as changed
        }
        if (i == 0 && theirs->version < mine->version) {
            return true;  // the installed content is newer than the server's
        }
        if (mine->md5 != theirs->md5) {
            return false;
        }
        if (!engine::fs::Exists(dataPath + mine->name)) {
            return false;
        }
    }
    return true;
}

void GameManager::RememberVerified(const std::string& staged, const std::string& digest) {
    if (auto stamp = StampOf(staged)) {
        m_verifiedStaged[staged] = {digest, stamp->first, stamp->second};
    }
}

int GameManager::InstallStaged(const std::string& dataPath, const FileList& remote) {
    namespace stdfs = std::filesystem;
    const std::string staging = dataPath + "_temp";
    const stdfs::path stagingRoot = engine::fs::Resolve(staging);
    std::error_code ec;
    if (stdfs::is_symlink(stagingRoot, ec)) {
        Stop("the staging directory " + staging + " is a link; nothing is installed");
    }
    if (!stdfs::is_directory(stagingRoot, ec)) {
        return 0;
    }
    std::map<std::string, std::string> listed;  // listed name -> digest
    std::set<std::string> transfers;            // the partial files the list may still use
    for (std::size_t i = 0; i < remote.size(); ++i) {
        if (!remote.line(i).empty()) {
            const FileEntry entry = *remote.Parse(i, kFieldName | kFieldMd5);
            listed[TrimSpace(entry.name)] = TrimSpace(entry.md5);
            transfers.insert(Md5Text(TrimSpace(entry.name) + "|" + TrimSpace(entry.md5)));
        }
    }

    // The staging tree, walked without following links: what goes into place, and what
    // is deleted.
    std::vector<StagedEntry> entries;
    std::string walkError;
    const int root = ::open(stagingRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0 || !WalkStaging(root, "", entries, walkError)) {
        Stop("cannot walk the staging directory " + staging + ": " +
             (root < 0 ? std::string(std::strerror(errno)) : walkError));
    }
    std::vector<std::string> install;
    std::vector<std::string> doomed;
    for (StagedEntry& entry : entries) {
        const std::string& name = entry.name;
        const std::string staged = staging + "/" + name;
        if (name.starts_with(".partial/")) {
            // A transfer cut off for a file of another release (or one no list names any
            // more) can never be resumed: it would only take space.
            if (!transfers.contains(name.substr(std::string_view(".partial/").size()))) {
                doomed.push_back(name);
            }
            continue;
        }
        auto it2 = listed.find(name);
        bool wanted = false;
        if (entry.stamp && it2 != listed.end()) {
            auto known = m_verifiedStaged.find(staged);
            wanted = known != m_verifiedStaged.end() && known->second.digest == it2->second &&
                     known->second.size == entry.stamp->first &&
                     known->second.mtimeNs == entry.stamp->second;
            wanted = wanted || DigestOf(staged) == it2->second;
        }
        m_verifiedStaged.erase(staged);
        (wanted ? install : doomed).push_back(name);
    }
    for (const std::string& name : doomed) {
        // Not part of this release (or not a plain file): never mixed in. A link goes
        // itself, whatever it points to.
        const std::string staged = staging + "/" + name;
        if (!name.starts_with(".partial/")) {
            engine::log::Warning("update: the staged " + staged +
                                 " is not in the new list with its digest; deleted");
        }
        std::error_code removeError;
        const bool link = stdfs::is_symlink(stdfs::symlink_status(stagingRoot / name, removeError));
        if (link ? !stdfs::remove(stagingRoot / name, removeError)
                 : !engine::fs::RemoveFile(staged)) {
            Stop("cannot delete " + staged);
        }
    }
    // One rename per file: a killed installation leaves each file in one place or the
    // other, and the next run installs the rest.
    for (const std::string& name : install) {
        const std::string target = dataPath + name;
        if (!EnsureFolderOf(target) || !MoveStaged(staging + "/" + name, target)) {
            Stop("cannot install " + staging + "/" + name + " as " + target);
        }
        engine::log::Info("install " + target);
    }
    return static_cast<int>(install.size());
}

engine::Routine GameManager::DownloadOneFile(std::string url, std::string file_name,
                                             std::string localfile, std::string remoteMd5,
                                             double file_size) {
    const std::string dataPath = Util::DataPath();
    const std::string name = TrimSpace(file_name);
    const std::string staged = dataPath + kStagingDir + name;
    // A transfer arrives under a name of its listed name and digest, so a resumed transfer
    // only ever continues the same content.
    const std::string partial = dataPath + kPartialDir + Md5Text(name + "|" + remoteMd5);
    // The digest of the partial file, kept up to date as its bytes arrive, so a finished
    // transfer is verified without reading it again.
    struct Running {
        Md5Stream md5;
        bool lost = false;  // bytes went elsewhere than to the end: read the file instead
    };
    auto running = std::make_shared<Running>();
    std::shared_ptr<engine::WebRequest> www;
    while (true) {
        if (!EnsureFolderOf(partial) || !EnsureFolderOf(staged)) {
            engine::log::Error(name + ": cannot create the staging folders below " + dataPath);
        } else {
            running->md5.Reset();
            running->lost = false;
            if (auto size = engine::fs::FileSize(partial); size && *size > 0) {
                try {
                    running->md5.UpdateFromFile(partial);
                } catch (const std::exception&) {
                    running->lost = true;
                }
            }
            // A transfer that already has every byte needs no request; one that has more,
            // or every byte but the wrong ones, starts over.
            const auto have = static_cast<double>(running->md5.size());
            if (!running->lost && have >= file_size && file_size > 0) {
                if (have == file_size && running->md5.Digest() == remoteMd5) {
                    break;
                }
                engine::fs::RemoveFile(partial);
                running->md5.Reset();
            }
            www = engine::WebRequest::Download(
                url, partial, [running](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
                    if (offset == 0 && running->md5.size() != 0) {
                        running->md5.Reset();  // the server sent the whole file after all
                    } else if (offset != running->md5.size()) {
                        running->lost = true;
                    }
                    running->md5.Update(bytes.data(), bytes.size());
                });
            engine::log::Info(www->url());
            downloading_files[name] = _file_info(www, false, file_size);
            co_await engine::Await(www);
            if (www->error().empty()) {
                break;
            }
            engine::log::Error(name + " " + www->error());
        }
        www.reset();
        m_readyFolders.clear();  // a folder may have gone: the next attempt looks again
        downloading_files[name] = _file_info(nullptr, false, file_size);
        co_await engine::WaitSeconds{kRetrySeconds};
    }

    engine::log::Info("download file :" + staged);
    // A rename keeps the size and modification time, so the partial file's stamp is the
    // staged file's.
    const auto stamp = StampOf(partial);
    const bool streamed = !running->lost && stamp && stamp->first == running->md5.size();
    const std::string digest = streamed ? running->md5.Digest() : DigestOf(partial);
    if (digest == remoteMd5 && MoveStaged(partial, staged)) {
        if (streamed) {
            m_verifiedStaged[staged] = {remoteMd5, stamp->first, stamp->second};
        } else {
            RememberVerified(staged, remoteMd5);
        }
        downloading_files[name] = _file_info(www, true, file_size);
        co_return;
    }
    engine::fs::RemoveFile(partial);  // the next attempt starts over
    if (engine::fs::IsFile(localfile)) {
        engine::log::Error(localfile + "localmd5:" + DigestOf(localfile));
    }
    OnUpdateFailed(name);
    downloading_files[name] = _file_info(www, false, 0);
}

int GameManager::NotFinishedCount() const {
    int count = 0;
    for (const auto& [name, info] : downloading_files) {
        count += info.md5_ok ? 0 : 1;
    }
    return count;
}

double GameManager::GetDownloadedSize() {
    double sum = 0;
    for (const auto& [name, info] : downloading_files) {
        if (info.md5_ok) {
            sum += info.file_size;
        } else if (info.www && info.www->error().empty()) {
            sum += info.file_size * static_cast<double>(info.www->progress());
        }
    }
    if (sum < max_download_size) {
        return max_download_size;
    }
    max_download_size = sum;
    return sum;
}

void GameManager::OnUpdateFailed(const std::string& file) {
    const std::string message = kUpdateFailedText + file;
    m_update_failed = true;
    engine::log::Error(message);
    facade().SendMessageCommand(NotiConst::UPDATE_TIMEOUT, LoadingMessage(message, 0.f));
}

std::optional<std::string> GameManager::GetPatchUrl(const std::string& reply) {
    const nlohmann::json json = nlohmann::json::parse(reply, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        engine::log::Error(kJsonMalformedText);
        return std::nullopt;
    }
    auto text = [&](const char* key) {
        auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto code = json.find("error_code");
    if (code == json.end() || !code->is_number_integer()) {
        engine::log::Error(kJsonMalformedText);
        return std::nullopt;
    }
    if (code->get<std::int64_t>() != 0) {
        engine::log::Error(text("error_msg"));
        return std::nullopt;
    }
    if (text("content_type") == "full") {
        return text("content");
    }
    return AppConst::PatchServer + "/" + text("content");
}

}  // namespace Corvane
