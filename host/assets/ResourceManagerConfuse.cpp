// The bundle name map: how bundle files are named in the package.
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/WebRequest.h"
#include "host/assets/ResourceManager.h"
#include "host/shell/AppConst.h"
#include "host/shell/Util.h"

namespace Corvane {

namespace {

constexpr std::string_view kManifestSuffix = ".manifest";

bool EndsWith(const std::string& text, std::string_view suffix) {
    // The size test has to come first: for a text shorter than the suffix the unsigned subtraction
    // would wrap around.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Maps each "/"-separated component on its own and keeps those the map does not list. The last
// component is looked up with its extension, so with the entry "b.kelbund" -> "x" the path
// "a/b.kelbund" becomes "a/x.kelbund". An empty map, or a path with neither suffix, returns the
// path unchanged.
std::string ResourceManager::GetConfusePath(const std::string& local_path) const {
    if (confuse_dic.empty()) {
        return local_path;
    }
    const std::string bundleSuffix = AppConst::ExtName;
    std::string name;
    std::string suffix;
    if (EndsWith(local_path, bundleSuffix)) {
        name = local_path;
        suffix = bundleSuffix;
    } else if (EndsWith(local_path, bundleSuffix + std::string(kManifestSuffix))) {
        // Only ".manifest" is cut, so the last component is looked up under the same key as its
        // bundle: "a/b.kelbund.manifest" leaves "a/b.kelbund".
        name = local_path.substr(0, local_path.size() - kManifestSuffix.size());
        suffix = bundleSuffix + std::string(kManifestSuffix);
    } else {
        return local_path;
    }
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t slash = name.find('/', start);
        // In the last round `slash` is npos; the count is then larger than what is left, and
        // substr takes the rest.
        const std::string part = name.substr(start, slash - start);
        auto it = confuse_dic.find(part);
        out += it != confuse_dic.end() ? it->second : part;
        if (slash == std::string::npos) {
            break;
        }
        out += '/';
        start = slash + 1;
    }
    return out + suffix;
}

// Adds one entry per line to what the map already holds; a later line with the same key replaces
// the earlier one. Lines without "|" are skipped.
void ResourceManager::ProcessConfuse(const std::string& content) {
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = content.substr(start, end - start);
        if (const size_t bar = line.find('|'); bar != std::string::npos) {
            // A second "|" ends the value: "a|b|c" maps "a" to "b".
            const size_t next = line.find('|', bar + 1);
            confuse_dic[line.substr(0, bar)] = line.substr(
                bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        }
        // When the last line ends at content.size(), this moves `start` past it and ends the loop.
        start = end + 1;
    }
}

engine::RoutineHandle ResourceManager::InitConfuse(const std::string& manifestName,
                                                   std::function<void()> initOK) {
    return StartRoutine(InitConfuseRoutine(manifestName, std::move(initOK)));
}

engine::Routine ResourceManager::InitConfuseRoutine(std::string manifestName,
                                                    std::function<void()> initOK) {
    // The bundle URLs need their prefixes whichever way the manager is initialised.
    SetDownloadingUrls();
    const std::string file = Util::AppContentPath() + "confuse.txt";
    if (engine::Platform::Kind() == engine::PlatformKind::Android) {
        std::shared_ptr<engine::WebRequest> request = engine::WebRequest::Get(file);
        co_await engine::Await(request);
        if (request->error().empty()) {
            ProcessConfuse(request->text());
        }
    } else if (engine::fs::IsFile(file)) {
        if (std::optional<std::string> text = engine::fs::ReadFile(file)) {
            ProcessConfuse(*text);
        }
    }
    // Reached on each path, also when the file is missing or unreadable; the map then stays as it
    // was. The request comes after the map was filled.
    RequestManifest(manifestName, std::move(initOK));
}

}  // namespace Corvane
