/*
 * Collects the .proto files below the data directory, orders them by their textual import
 * statements and returns file texts stripped of those statements. GetAllPbFiles drives the
 * ordering: it lists the tree through GetAllFiles, reads imports through GetFileDependency and
 * requeues a file until everything it imports has been accepted. LoadFile works apart from that on
 * a path it opens exactly as given, while the listed names are relative to PbPath. Parsing is
 * plain text search that knows nothing of comments or strings, so the word import inside a comment
 * counts too. The only shared state is the data path source.
 */
#include "host/assets/Proto.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "engine/log/Log.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

namespace fs = std::filesystem;

// A function-local static is built on first use, so SetDataPathSource may be called from another
// file's static initialiser without depending on initialisation order.
std::function<std::string()>& DataPathSource() {
    static std::function<std::string()> source;
    return source;
}

// The length test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The whole file as text; a UTF-8 byte order mark is not part of the text.
std::string ReadText(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        throw std::runtime_error("cannot open schema file: " + path);
    }
    std::string text;
    char chunk[16384];
    size_t got = 0;
    // fread returns 0 both at the end of the file and on an error; the ferror test after the loop
    // tells a complete text from a truncated one.
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, got);
    }
    if (std::ferror(file.get()) != 0) {
        throw std::runtime_error("cannot read schema file: " + path);
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return text;
}

// Strips one given character from both ends and nothing else, so tabs and line breaks stay when
// the character is a space. A text made up only of that character gives an empty string.
std::string Trim(std::string_view text, char c) {
    size_t begin = text.find_first_not_of(c);
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(c);
    return std::string(text.substr(begin, end - begin + 1));
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces only the first "{0}"; a "{0}" inside the inserted value is left as it is.
std::string Format(std::string_view format, std::string_view value) {
    std::string out(format);
    size_t at = out.find("{0}");
    if (at != std::string::npos) {
        out.replace(at, 3, value);
    }
    return out;
}

// Lists one folder; `visited` holds the real paths already listed so that a symbolic
// link back up the tree cannot recurse forever.
void ListInto(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out,
              std::set<fs::path>& visited) {
    std::error_code ec;
    fs::path real = fs::canonical(dir, ec);
    // A folder reachable by two routes is listed only under the route walked first, so its files
    // do not appear twice under different prefixes.
    if (ec || !visited.insert(real).second) {
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    // A failing increment ends the loop without throwing, and the entries gathered up to then are
    // still listed.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        // Tested before the suffix, so a folder whose name ends in ".proto" is descended into
        // instead of being listed as a schema.
        if (it->is_directory(typeError)) {
            dirs.push_back(name);
        } else if (EndsWith(name, ".proto")) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());
    for (const std::string& name : files) {
        out.push_back(prefix + name);
    }
    for (const std::string& name : dirs) {
        ListInto(dir / name, prefix + name + "/", out, visited);
    }
}

}  // namespace

void Proto::SetDataPathSource(std::function<std::string()> source) {
    DataPathSource() = std::move(source);
}

std::string Proto::PbPath() {
    const auto& source = DataPathSource();
    // The parts are joined without a separator, so the source has to return a path ending in "/".
    // With no source set, Util::DataPath() is used.
    return (source ? source() : Util::DataPath()) + "lua/Proto";
}

std::optional<std::vector<std::string>> Proto::GetAllFiles(const std::string& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    std::set<fs::path> visited;
    ListInto(path, "", out, visited);
    return out;
}

std::vector<std::string> Proto::GetFileDependency(const std::string& filePath) {
    const std::string text = ReadText(filePath);
    const std::string_view keyword = ImportStr;
    std::vector<std::string> names;
    size_t at = text.find(keyword);
    // An import with no ";" after it adds no name here, whereas LoadFile throws for it. For import
    // "base.proto"; the text between is a space and the quoted name; trimming spaces and then
    // quotes leaves base.proto.
    while (at != std::string::npos) {
        size_t start = at + keyword.size();
        size_t end = text.find(Semicolon, start);
        if (end != std::string::npos) {
            std::string_view between(text.data() + start, end - start);
            names.push_back(Trim(Trim(between, ' '), '"'));
        }
        at = text.find(keyword, start);
    }
    return names;
}

bool Proto::DictContainsAll(const std::unordered_map<std::string, bool>& dict,
                            const std::vector<std::string>& depends) {
    // Only the key counts, not the stored bool. An empty list gives true, which is how a file
    // without imports is accepted on its first pass.
    return std::all_of(depends.begin(), depends.end(),
                       [&](const std::string& name) { return dict.contains(name); });
}

std::vector<std::string> Proto::GetAllPbFiles() {
    const std::string root = PbPath();
    std::optional<std::vector<std::string>> files = GetAllFiles(root);
    if (!files) {
        engine::log::Error(Format("can not get file in PbPath:{0}", root));
        return {};
    }
    engine::log::Warning(Format("PbPath on android is:{0}", root));
    engine::log::Warning(
        Format("Proto file count in PbPath is:{0}", std::to_string(files->size())));

    std::deque<std::string> queue(files->begin(), files->end());
    std::unordered_map<std::string, bool> accepted;
    std::vector<std::string> result;
    // Each file's imports are read once; they cannot change during the call.
    std::unordered_map<std::string, std::vector<std::string>> imports;
    // Passes since the last file was accepted. Once every queued file has been tried
    // against an unchanged accepted set, no later pass can accept anything, so the
    // remaining passes of the limit are skipped in one step with the same outcome.
    size_t stalled = 0;
    // Each pass takes one file from the front. With a.proto importing b.proto, a goes to the back,
    // b is accepted, then a is accepted, giving b, a.
    for (long long pass = 0; pass < kMaxPasses; ++pass) {
        if (queue.empty()) {
            return result;
        }
        std::string path = std::move(queue.front());
        queue.pop_front();
        auto found = imports.find(path);
        if (found == imports.end()) {
            found = imports.emplace(path, GetFileDependency(root + "/" + path)).first;
        }
        if (DictContainsAll(accepted, found->second)) {
            std::string base = BaseName(path);
            // Accepted files are keyed by name without folder, so a.proto and sub/a.proto collide
            // and throw: an import of a.proto could not tell them apart.
            if (!accepted.emplace(base, true).second) {
                throw std::invalid_argument("two schema files are named " + base +
                                            " (second: " + path + ")");
            }
            result.push_back(std::move(path));
            stalled = 0;
        } else {
            queue.push_back(std::move(path));
            if (++stalled == queue.size()) {
                // The loop's own increment then reaches the limit and ends it. Two files importing
                // each other stop after two passes, when stalled equals the queue size of 2.
                pass = kMaxPasses - 1;
            }
        }
    }
    engine::log::Error(kCycleError);
    return result;
}

std::string Proto::LoadFile(const std::string& path) {
    std::string text = ReadText(path);
    const std::string_view keyword = ImportStr;
    // The search restarts at the beginning after every removal, because a removal can join the
    // text around it into a new keyword. Each round removes at least one occurrence, so the loop
    // ends.
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword)) {
        size_t end = text.find(Semicolon, at);
        if (end == std::string::npos) {
            throw std::invalid_argument(path + ": \"import\" at byte " + std::to_string(at) +
                                        " has no \";\" after it");
        }
        const std::string statement = text.substr(at, end + 1 - at);
        std::string kept;
        kept.reserve(text.size());
        size_t from = 0;
        // Removes every exact copy of this statement in one sweep, building a new string instead
        // of shifting the tail for each hit.
        for (size_t hit = text.find(statement); hit != std::string::npos;
             hit = text.find(statement, from)) {
            kept.append(text, from, hit - from);
            from = hit + statement.size();
        }
        kept.append(text, from, std::string::npos);
        text = std::move(kept);
    }
    return text;
}

}  // namespace Corvane
