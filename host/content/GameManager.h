#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/core/Routine.h"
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

    int extract_count = 0;         // reads of packaged files started and not yet finished
    float extract_finished = 0.f;  // reads of packaged files finished
    std::map<std::string, _file_info> downloading_files;  // downloads of the update run
    bool m_update_failed = false;    // a download of the update run failed verification
    double max_download_size = 0.0;  // largest downloaded amount reported in the update run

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
    // Reads one packaged file through a web request and writes it to `target` (Android).
    engine::Routine ExtractOneFile(std::string source, std::string target);

  private:
    // The name a listed file is stored under in the package.
    std::string PackagedName(const std::string& name);

    bool m_extractBegan = false;     // the extraction routine ran its first step
    int m_extractWriteFailures = 0;  // writes of the Android route that failed
};

}  // namespace Corvane
