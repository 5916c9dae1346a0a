#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/web/WebRequest.h"

// The file list "files.txt": one entry per content file, its fields joined by "|":
//   name | md5 | size | content version (the version on the first entry only)
// Every reader of a list goes through this one parser. Readers differ in how they cut
// the text into lines (split at LF keeping empty elements, or read line by line) and
// in the fields they use; the parser checks exactly the fields a reader asks for, so a
// reader never fails on a field it does not use.
namespace Corvane {

inline constexpr const char* kFileListName = "files.txt";
// The engine version the data directory's content was extracted with.
inline constexpr const char* kVersionMarkerName = "forla_version";

// The largest size a list may give a file: far above any content file, and small enough
// that sums of sizes over any list (progress totals, bytes between pauses) cannot
// overflow.
inline constexpr std::int64_t kMaxListedSize = std::int64_t{1} << 40;  // 1 TiB

// The fields a reader uses, combined with "|".
enum FileField : unsigned {
    kFieldName = 1u << 0,
    kFieldMd5 = 1u << 1,
    kFieldSize = 1u << 2,
    kFieldVersion = 1u << 3,
};

// One parsed entry. Fields are as listed (untrimmed); `size` and `version` are set
// when the reader asked for them.
struct FileEntry {
    std::string name;
    std::string md5;
    std::int64_t size = 0;
    std::int64_t version = 0;
    std::vector<std::string> fields;
};

class FileList {
  public:
    // The text split at LF with every element kept: a final LF gives an empty last
    // line, and a CR before an LF stays on its line. `source` names the list in
    // messages (a path or URL).
    static FileList SplitAtLf(std::string source, std::string_view text);
    // The text read line by line: LF, CR LF and CR each end a line; a line end at the
    // very end adds no empty line.
    static FileList ReadLines(std::string source, std::string_view text);
    // A file read line by line through the engine's file layer (so the emulated drive
    // maps, and the package content is refused on Android); empty, with a logged error,
    // when it cannot be read.
    static std::optional<FileList> ReadLinesFromFile(const std::string& path);

    const std::string& source() const { return source_; }
    std::size_t size() const { return lines_.size(); }
    const std::string& line(std::size_t index) const { return lines_[index]; }
    const std::vector<std::string>& lines() const { return lines_; }

    // Parses line `index` for a reader that uses `fields`. The entry is refused, with a
    // logged error naming the list and the line, when it has fewer fields than the
    // reader indexes, a size or version that is not a decimal integer, a size below 0
    // or above kMaxListedSize, or a name that is not a safe relative path (see
    // IsSafeName). An empty line is not an entry;
    // readers skip those before parsing.
    std::optional<FileEntry> Parse(std::size_t index, unsigned fields) const;

  private:
    FileList(std::string source, std::vector<std::string> lines)
        : source_(std::move(source)), lines_(std::move(lines)) {}

    std::string source_;
    std::vector<std::string> lines_;
};

// The fields of one line, split at "|", empty ones kept.
std::vector<std::string> SplitFields(std::string_view line);

// A decimal signed 64-bit integer, with optional sign and surrounding white space (so
// a CR left at the end of a line is accepted). False on anything else, overflow
// included.
bool ParseListInteger(std::string_view text, std::int64_t& out);

// The text without leading and trailing ASCII white space.
std::string TrimSpace(std::string_view text);

// Whether a listed name stays inside the directory it is joined to: not empty, not
// absolute ("/..." or a drive such as "c:"), no ".." component, no backslash, no NUL,
// also once trailing white space is trimmed as some readers do. Reason in `why`.
bool IsSafeName(std::string_view name, std::string* why = nullptr);

// Whether the marker in `dataDir` (ending in "/") holds exactly `version`.
bool VersionMarkerMatches(const std::string& dataDir, std::string_view version);
// Writes `version` as the marker's whole text, replacing the file in one step; throws
// std::runtime_error on failure.
void WriteVersionMarker(const std::string& dataDir, std::string_view version);

// One download of the running update, kept under the file's listed name.
struct _file_info {
    _file_info() = default;
    _file_info(std::shared_ptr<engine::WebRequest> www, bool md5_ok, double file_size)
        : www(std::move(www)), md5_ok(md5_ok), file_size(file_size) {}

    std::shared_ptr<engine::WebRequest> www;  // the request of the current attempt
    bool md5_ok = false;                      // written and its MD5 equals the listed one
    double file_size = 0.0;  // the listed size in bytes; 0 once verification failed
};

}  // namespace Corvane
