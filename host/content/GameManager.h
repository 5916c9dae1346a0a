#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/platform/ConfinedDir.h"
#include "host/content/FileList.h"
#include "host/framework/Base.h"

namespace Corvane {

// The game manager: prepares the device at start-up, makes sure the script bundles are
// in the data directory once the bundle manifest is loaded, starts the script host, and
// copies the packaged content into the data directory when the scripts ask for it.
class GameManager : public Manager {
    CORVANE_COMPONENT("GameManager")

  public:
    // A progress report of the extraction: finished, the text to show, progress 0 to 1.
    using ExtractCallback =
        std::function<void(bool done, const std::string& message, float progress)>;
    // A progress report of the hot update, same shape as the extraction's.
    using UpdateCallback = ExtractCallback;
    // A progress report of the update of single paths: bytes downloaded (-1 after a
    // failed verification) and the bytes of the whole set.
    using SpecificCallback = std::function<void(double downloaded, double total)>;

    // The texts the extraction reports.
    static constexpr const char* kCheckingText = "正在检查更新";
    static constexpr const char* kFailedText = "解压失败，请退出重试";
    static constexpr const char* kExtractingText = "正在解压资源，该过程不会消耗流量";
    static constexpr const char* kExtractedText = "解压完成，正在检查更新";
    // Reads of packaged files in flight at most (Android).
    static constexpr int kMaxReads = 50;
    // Bytes copied between two one-frame pauses (direct copies).
    static constexpr std::int64_t kBytesPerPause = 1000000;
    // The name of the manifest bundle loaded at start-up.
    static constexpr const char* kManifestName = "StreamingAssets";

    // The texts the hot update reports.
    static constexpr const char* kListErrorText = "download_error";
    static constexpr const char* kListArrivedText = "检查更新中...";
    static constexpr const char* kNothingToUpdateText = "检查完成";
    static constexpr const char* kUpdatingText = "正在更新资源";
    static constexpr const char* kUpdateFailedText = "更新失败,请退出重试!>";
    static constexpr const char* kJsonMalformedText = "服务器返回的json格式不正确";
    // Frames the update waits for the patch server's file list.
    static constexpr int kListWaitFrames = 100;
    // Downloads started while at most this many are unfinished (so at most one more runs).
    static constexpr int kMaxUnfinished = 50;
    // Game-time seconds between two attempts of a failed transfer.
    static constexpr double kRetrySeconds = 10.0;
    // The staging directory below the data directory, and the folder in it that holds
    // transfers still arriving (named by the listed name and digest they belong to).
    static constexpr const char* kStagingDir = "_temp/";
    static constexpr const char* kPartialDir = "_temp/.partial/";

    int extract_count = 0;         // reads of packaged files started and not yet finished
    float extract_finished = 0.f;  // reads of packaged files finished
    std::map<std::string, _file_info> downloading_files;  // downloads of the update run
    bool m_update_failed = false;    // a download of the update run failed verification
    double max_download_size = 0.0;  // largest downloaded amount reported in the update run

    // Told why the start cannot complete: the script bundles could not be extracted (the
    // scripts never start), or an extraction run stopped with an error (its callback never
    // comes). The player sets it to say so and end; unset, the reason is only logged.
    static inline std::function<void(const std::string& why)> onStartFailure;

    void OnCreate() override;
    void OnDestroyed() override;

    // Keeps its object across scenes, keeps the screen on, 60 frames per second, the
    // platform name, and asks the asset manager for the manifest bundle; when that is
    // loaded, CheckExtractLuaFiles runs.
    void Init();
    // Starts the script host.
    void OnResourceInited();

    // Compares the data directory with the package and the engine version, records the
    // version, and either extracts everything (reporting progress) or reports that
    // nothing is needed. `callback` may be empty.
    void CheckExtractResource(ExtractCallback callback);

    // Routines (started on this manager).
    // The script bundles must be in place before scripts start: with no data directory
    // or no file list, the data directory is emptied and the entries starting with "lua"
    // are extracted, then the scripts start.
    engine::Routine CheckExtractLuaFiles();
    // Copies the packaged files (only lines starting with `start_with` when given) into
    // the data directory, the file list last. Directly on platforms with file access,
    // through web requests on Android.
    engine::Routine OnExtractResource(std::optional<std::string> start_with,
                                      ExtractCallback callback);
    // Reads one packaged file through a web request and writes it as `name` below the
    // data directory `dir` when it holds the listed `size` bytes (Android).
    engine::Routine ExtractOneFile(std::string source, std::string name, std::int64_t size,
                                   std::shared_ptr<engine::fs::ConfinedDir> dir);

    // --- Hot update ---

    // Starts the update routine and returns at once. `callback` may be empty.
    void CheckUpdate(UpdateCallback callback);
    // The patch base URL: PatchServer + PatchPath + ("debug_" in debug mode) + the
    // platform folder ("android/", "ios/", "osx/", else "win/").
    static std::string GetUpdateUrl();
    // Fetches the patch server's list, downloads what differs into the staging
    // directory, installs it, writes the list, and restarts the scripts when files changed.
    engine::Routine OnUpdateResource(UpdateCallback callback);
    // Fetches one file into the staging directory and verifies it; transfer errors are
    // retried every 10 seconds of game time without limit.
    engine::Routine DownloadOneFile(std::string url, std::string file_name, std::string localfile,
                                    std::string remoteMd5, double file_size);
    // Entries of downloading_files not yet verified (running, waiting or failed).
    int NotFinishedCount() const;
    // Bytes downloaded in this run, never lower than an earlier answer of the run.
    double GetDownloadedSize();
    // A download failed verification: logged and sent to the views as "UpdateTimeout".
    void OnUpdateFailed(const std::string& file);
    // The URL a patch-locator reply names; null (with a logged error) for a malformed
    // reply or one carrying an error code.
    static std::optional<std::string> GetPatchUrl(const std::string& reply);

    // --- Update of single paths ---

    // Whether the folder of any prefix of `paths` ("|"-separated) is missing.
    bool NeedUpdateSpecific(const std::string& paths);
    // The listed bytes of every file of the local list below one of the prefixes.
    double GetAllDownloadedSize(const std::string& paths);
    // Downloads every listed file below the prefixes into the staging directory (the
    // next hot update installs them); returns at once.
    void UpdateSpecificPath(const std::string& paths, SpecificCallback callback);
    engine::Routine OnUpdateSpecificPath(std::string paths, SpecificCallback callback);
    engine::Routine WaitForSpecificPath(std::int64_t total, SpecificCallback callback);
    // Whether `name` begins with one of the prefixes (empty prefixes match nothing).
    static bool IsInPaths(const std::vector<std::string>& prefixes, const std::string& name);

  private:
    // The full extraction the scripts ask for; a run that stops is a start failure.
    engine::Routine ExtractForScripts(ExtractCallback callback);
    void StartFailed(const std::string& why);
    // The name a listed file is stored under in the package.
    std::string PackagedName(const std::string& name);

    // Whether nothing needs updating: the remote content version is lower, or every
    // local entry has its remote twin's digest and its file.
    bool NoNeedUpdate(const FileList& remote);
    // Moves the staged files the new list names with their listed digest into place and
    // deletes every other staged file (and transfers the list cannot resume); returns the
    // number of files moved.
    int InstallStaged(const std::string& dataPath, const FileList& remote);
    // A staged file verified in this process, so installation need not hash it again
    // while its size and modification time are unchanged.
    void RememberVerified(const std::string& staged, const std::string& digest);
    // Makes sure the folder of `path` exists. Folders found or made are remembered for
    // the run, so a thousand downloads into twenty folders do not look twenty thousand
    // times; a failed download forgets them, in case one was removed meanwhile.
    bool EnsureFolderOf(const std::string& path);

    struct Verified {
        std::string digest;
        std::uint64_t size = 0;
        std::int64_t mtimeNs = 0;
    };

    bool m_extractBegan = false;     // the extraction routine ran its first step
    int m_extractWriteFailures = 0;  // writes of the Android route that failed
    int m_extractReadFailures = 0;   // packaged files the Android route could not read
    std::map<std::string, Verified> m_verifiedStaged;
    std::set<std::string> m_readyFolders;
};

}  // namespace Corvane
