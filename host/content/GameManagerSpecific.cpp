// The game manager's update of single paths: every file of the installed list below some
// path prefixes is fetched into the staging directory on demand, with the hot update's
// downloads, bound and progress; the next hot update installs them.
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"
#include "host/content/GameManager.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

std::vector<std::string> SplitPaths(const std::string& paths) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = paths.find('|', start);
        out.push_back(paths.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) {
            return out;
        }
        start = bar + 1;
    }
}

// The entries of the installed list below the prefixes, in list order. A list that cannot
// be read gives none; a malformed entry ends the reader with a logged error.
std::vector<FileEntry> ListedBelow(const std::vector<std::string>& prefixes) {
    std::vector<FileEntry> out;
    const std::string list = Util::DataPath() + kFileListName;
    if (!engine::fs::IsFile(list)) {
        engine::log::Error("update of single paths: there is no installed list " + list);
        return out;
    }
    std::optional<FileList> local = FileList::ReadLinesFromFile(list);
    if (!local) {
        return out;
    }
    for (std::size_t i = 0; i < local->size(); ++i) {
        const std::string& line = local->line(i);
        if (line.empty() || !GameManager::IsInPaths(prefixes, SplitFields(line).front())) {
            continue;
        }
        std::optional<FileEntry> entry = local->Parse(i, kFieldName | kFieldMd5 | kFieldSize);
        if (!entry) {
            throw std::runtime_error("update of single paths stopped: " + list + " is malformed");
        }
        out.push_back(std::move(*entry));
    }
    return out;
}

}  // namespace

bool GameManager::IsInPaths(const std::vector<std::string>& prefixes, const std::string& name) {
    for (const std::string& prefix : prefixes) {
        // An empty prefix (an empty set, or "a||b") stands for no path at all.
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

bool GameManager::NeedUpdateSpecific(const std::string& paths) {
    const std::string dataPath = Util::DataPath();
    for (const std::string& prefix : SplitPaths(paths)) {
        if (!prefix.empty() && !engine::fs::IsDirectory(dataPath + prefix)) {
            return true;
        }
    }
    return false;
}

double GameManager::GetAllDownloadedSize(const std::string& paths) {
    double total = 0;
    for (const FileEntry& entry : ListedBelow(SplitPaths(paths))) {
        total += static_cast<double>(entry.size);
    }
    return total;
}

void GameManager::UpdateSpecificPath(const std::string& paths, SpecificCallback callback) {
    StartRoutine(OnUpdateSpecificPath(paths, std::move(callback)));
}

engine::Routine GameManager::OnUpdateSpecificPath(std::string paths, SpecificCallback callback) {
    downloading_files.clear();
    m_readyFolders.clear();
    max_download_size = 0;
    m_update_failed = false;
    const std::string dataPath = Util::DataPath();
    const std::string url = GetUpdateUrl();
    const std::vector<FileEntry> entries = ListedBelow(SplitPaths(paths));
    std::int64_t total = 0;
    for (const FileEntry& entry : entries) {
        total += entry.size;
    }
    auto report = [&callback](double downloaded, double of) {
        if (callback) {
            callback(downloaded, of);
        }
    };
    if (url.compare(0, 8, "https://") != 0 && url.compare(0, 8, "HTTPS://") != 0) {
        // Content comes only over an authenticated channel: nothing is requested.
        engine::log::Error("update of single paths: the patch URL " + url + " is not https");
        report(-1, static_cast<double>(total));
        co_return;
    }

    int count = 0;
    for (const FileEntry& entry : entries) {
        const std::string localfile = TrimSpace(dataPath + entry.name);
        const std::string folder = localfile.substr(0, localfile.rfind('/'));
        if (!engine::fs::IsDirectory(folder) && !engine::fs::CreateDirectories(folder)) {
            throw std::runtime_error("update of single paths stopped: cannot create " + folder);
        }
        const std::string name = TrimSpace(entry.name);
        StartRoutine(DownloadOneFile(url + name, name, localfile, TrimSpace(entry.md5),
                                     static_cast<double>(entry.size)));
        ++count;
        while (count > kMaxUnfinished && !m_update_failed) {
            report(GetDownloadedSize(), static_cast<double>(total));
            // Looked at again at the end of the next frame, after the downloads resumed
            // in it (they started after this routine, so they resume after it).
            co_await engine::NextFrame{};
            co_await engine::EndOfFrame{};
            count = NotFinishedCount();
        }
    }
    StartRoutine(WaitForSpecificPath(total, std::move(callback)));
}

engine::Routine GameManager::WaitForSpecificPath(std::int64_t total, SpecificCallback callback) {
    const double all = static_cast<double>(total);
    double loaded = 0;
    while (true) {
        if (loaded >= all || NotFinishedCount() == 0) {
            downloading_files.clear();
            if (callback) {
                callback(all, all);
            }
            co_return;
        }
        if (m_update_failed) {
            if (callback) {
                callback(-1, all);
            }
            downloading_files.clear();
            co_return;
        }
        loaded = GetDownloadedSize();
        if (all > loaded && callback) {
            callback(loaded, all);
        }
        co_await engine::NextFrame{};
    }
}

}  // namespace Corvane
