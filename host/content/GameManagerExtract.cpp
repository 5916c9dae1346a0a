// The game manager's extraction routines: the packaged content copied into the data
// directory, the file list last, so an interrupted run leaves the data directory marked
// incomplete.
#include <stdexcept>
#include <string>

#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/WebRequest.h"
#include "host/content/GameManager.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

// An error that ends an extraction run; the frame loop logs it with the manager's name.
[[noreturn]] void Stop(const std::string& why) {
    throw std::runtime_error("extraction stopped: " + why);
}

}  // namespace

engine::Routine GameManager::CheckExtractLuaFiles() {
    const std::string dataPath = Util::DataPath();
    const std::string list = dataPath + kFileListName;
    if (!engine::fs::IsDirectory(dataPath) || !engine::fs::IsFile(list)) {
        // Whatever an interrupted run left there (downloads and the version marker
        // included) goes, so nothing half-installed is ever used.
        if (engine::fs::Exists(dataPath) && !engine::fs::RemoveAll(dataPath)) {
            StartFailed("cannot empty the incomplete data directory " + dataPath +
                        "; the scripts are not started");
            co_return;
        }
        std::string failure;
        try {
            co_await OnExtractResource(std::string("lua"), nullptr);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            StartFailed("the script bundles could not be extracted (" + failure +
                        "); the scripts are not started");
            co_return;
        }
        // Only the script bundles are in place: the full extraction must still run.
        if (engine::fs::IsFile(list)) {
            engine::fs::RemoveFile(list);
        }
    }
    OnResourceInited();
}

engine::Routine GameManager::ExtractForScripts(ExtractCallback callback) {
    std::string failure;
    try {
        co_await OnExtractResource(std::nullopt, std::move(callback));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        StartFailed("the content could not be extracted (" + failure + ")");
    }
}

void GameManager::StartFailed(const std::string& why) {
    engine::log::Error("GameManager: " + why);
    if (onStartFailure) {
        onStartFailure(why);
    }
}

engine::Routine GameManager::OnExtractResource(std::optional<std::string> start_with,
                                               ExtractCallback callback) {
    m_extractBegan = true;
    const std::string dataPath = Util::DataPath();
    const std::string resPath = Util::AppContentPath();
    const std::string listTarget = dataPath + kFileListName;
    extract_count = 0;
    extract_finished = 0.f;
    m_extractWriteFailures = 0;
    m_extractReadFailures = 0;
    auto report = [&callback](bool done, const std::string& message, float progress) {
        if (callback) {
            callback(done, message, progress);
        }
    };

    // From here until the list is copied back the data directory reads as incomplete.
    if (engine::fs::IsFile(listTarget) && !engine::fs::RemoveFile(listTarget)) {
        Stop("cannot remove " + listTarget);
    }
    if (!engine::fs::IsDirectory(dataPath) && !engine::fs::CreateDirectories(dataPath)) {
        Stop("cannot create the data directory " + dataPath);
    }
    // Everything is written below the data directory without following a link planted
    // inside it.
    std::string why;
    std::optional<engine::fs::ConfinedDir> opened = engine::fs::ConfinedDir::Open(dataPath, why);
    if (!opened) {
        Stop("cannot open the data directory " + why);
    }
    auto data = std::make_shared<engine::fs::ConfinedDir>(std::move(*opened));
    auto listRequest = engine::WebRequest::Get(resPath + kFileListName);
    co_await engine::Await(listRequest);
    if (!listRequest->error().empty()) {
        Stop("cannot read the packaged file list " + listRequest->url() + ": " +
             listRequest->error());
    }

    std::string message = kExtractingText;
    const std::string listText = listRequest->text();
    const FileList files = FileList::SplitAtLf(listRequest->url(), listText);
    listRequest.reset();
    // Every element counts, the empty and the skipped ones too.
    const float lines = static_cast<float>(files.size());
    const bool viaRequests = engine::Platform::Kind() == engine::PlatformKind::Android;
    float cur_count = 0.f;
    std::int64_t extract_size = 0;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& line = files.line(i);
        if (line.empty()) {
            continue;
        }
        if (start_with && line.compare(0, start_with->size(), *start_with) != 0) {
            continue;
        }
        // A malformed entry or a name leaving the data directory ends the run (logged
        // by the parser with the line).
        std::optional<FileEntry> entry = files.Parse(i, kFieldName | kFieldSize);
        if (!entry) {
            Stop("line " + std::to_string(i + 1) + " of " + files.source() + " is refused");
        }
        const std::string source = resPath + PackagedName(entry->name);
        const std::string target = dataPath + entry->name;
        cur_count += 1.f;

        if (viaRequests) {
            if (m_extractWriteFailures > 0) {
                break;  // the data directory cannot take more; drain and stop
            }
            extract_count += 1;
            StartRoutine(ExtractOneFile(source, entry->name, entry->size, data));
            while (extract_count >= kMaxReads) {
                report(false, message, extract_finished / lines);
                co_await engine::NextFrame{};
            }
        } else {
            report(false, message, cur_count / lines);
            // Each copy replaces its target atomically, so an interrupted run leaves whole
            // files only; the list written last (and flushed) is what marks the directory
            // complete, and a run that did not get there is repeated in full. Only a
            // regular file of the listed size is copied.
            if (!data->CopyFile(source, entry->name, static_cast<std::uint64_t>(entry->size), why,
                                /*flush=*/false)) {
                Stop("cannot copy " + source + " to " + target + ": " + why);
            }
            extract_size += entry->size;
            if (extract_size > kBytesPerPause) {
                extract_size = 0;
                co_await engine::NextFrame{};
            }
        }
    }

    if (viaRequests) {
        while (extract_count > 0) {
            report(false, message, extract_finished / lines);
            co_await engine::NextFrame{};
        }
        if (m_extractWriteFailures > 0) {
            Stop(std::to_string(m_extractWriteFailures) +
                 " packaged files could not be written to the data directory");
        }
        if (m_extractReadFailures > 0) {
            // The run finishes as it would, but without the list the data directory stays
            // incomplete, so the next start extracts again instead of running without them.
            engine::log::Error("GameManager: " + std::to_string(m_extractReadFailures) +
                               " packaged files could not be read; " + listTarget +
                               " is not written");
        } else {
            auto copy = engine::WebRequest::Get(resPath + kFileListName);
            co_await engine::Await(copy);
            if (!copy->error().empty()) {
                Stop("cannot read the packaged file list " + copy->url() + ": " + copy->error());
            }
            if (!data->WriteFile(kFileListName, copy->text(), why)) {
                Stop("cannot write " + listTarget + ": " + why);
            }
            copy.reset();
        }
        co_await engine::NextFrame{};
    } else {
        // The list as it was read at the start, so what is installed and what the list
        // describes are the same.
        if (!data->WriteFile(kFileListName, listText, why)) {
            Stop("cannot write " + listTarget + ": " + why);
        }
        co_await engine::EndOfFrame{};
    }

    message = kExtractedText;
    report(true, message, 1.f);
}

engine::Routine GameManager::ExtractOneFile(std::string source, std::string name, std::int64_t size,
                                            std::shared_ptr<engine::fs::ConfinedDir> dir) {
    auto request = engine::WebRequest::Get(source);
    co_await engine::Await(request);
    std::string problem = request->error();
    if (problem.empty() && request->text().size() != static_cast<std::uint64_t>(size)) {
        problem = "it holds " + std::to_string(request->text().size()) + " bytes where " +
                  std::to_string(size) + " are listed";
    }
    std::string why;
    if (!problem.empty()) {
        // An unreadable packaged file is skipped; the run goes on.
        engine::log::Error("ExtractOneFile: " + source + ": " + problem);
        ++m_extractReadFailures;
    } else if (!dir->WriteFile(name, request->text(), why)) {
        engine::log::Error("ExtractOneFile: cannot write " + name + ": " + why);
        ++m_extractWriteFailures;
    }
    extract_count -= 1;
    extract_finished += 1.f;
}

}  // namespace Corvane
