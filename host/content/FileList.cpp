/*
 * Reads file lists, whose lines hold a name, an MD5, a size and a content version separated by
 * '|'. A text is first cut into lines by one of two rules and kept with the name of its source;
 * Parse then turns a single line into an entry, checking the fields its caller asks for. A line
 * that fails is logged with its source and line number and yields no entry. The last two functions
 * compare and write the marker that records a data directory's version.
 */
#include "host/content/FileList.h"

#include <charconv>
#include <stdexcept>

#include "engine/log/Log.h"
#include "engine/platform/FileSystem.h"

namespace Corvane {
namespace {

// A fixed ASCII set, unlike std::isspace, which depends on the locale and is undefined for
// negative char values.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A UTF-8 byte order mark is not part of the first name.
std::string_view WithoutBom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return text;
}

// Makes NUL and carriage return visible in log messages, where they would otherwise vanish or
// garble the line. Other characters are copied as they are, quotes included.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\0') {
            out += "\\0";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Reports the first rule the name breaks. `why` may be null, and it is left untouched when the
// name passes.
bool CheckName(std::string_view name, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    };
    if (name.empty()) {
        return refuse("the name is empty");
    }
    if (name.find('\0') != std::string_view::npos) {
        return refuse("the name contains a NUL character");
    }
    if (name.find('\\') != std::string_view::npos) {
        return refuse("the name contains a backslash");
    }
    // A letter followed by a colon counts as a drive, so "C:/a" and "c:a" are both refused, while
    // "ab:c" passes this test.
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    if (name.front() == '/' || drive) {
        return refuse("the name is an absolute path");
    }
    std::size_t start = 0;
    // Walks the components between slashes. In "a/../b" the second one equals ".." and is refused;
    // "a..b" passes because only whole components count. After the last component, start becomes
    // size + 1, which ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return refuse("the name has a \"..\" component");
        }
        start = end + 1;
    }
    return true;
}

}  // namespace

// Returns at least one field and keeps empty ones: "a||b" gives "a", "" and "b", and an empty line
// gives one empty field.
std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

// Accepts a signed decimal number with white space around it. `out` is written only on success.
bool ParseListInteger(std::string_view text, std::int64_t& out) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    // std::from_chars does not take a leading plus, so it is removed here. Without the inner test
    // "+-5" would then be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return false;
        }
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value, 10);
    // Comparing `last` with the end refuses trailing characters, as in "12x"; a number too large
    // for 64 bits comes back as an error.
    if (error != std::errc() || last != end || text.empty()) {
        return false;
    }
    out = value;
    return true;
}

std::string TrimSpace(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

bool IsSafeName(std::string_view name, std::string* why) {
    if (!CheckName(name, why)) {
        return false;
    }
    // Readers that trim join the name without its trailing white space.
    std::string_view trimmed = name;
    while (!trimmed.empty() && IsSpace(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    // The name must pass in both forms. ".. " passes as written, since its component is not
    // exactly "..", but is refused once trimmed; a name of spaces only is refused as empty.
    return trimmed == name || CheckName(trimmed, why);
}

// Cuts at line feeds only, so a carriage return stays at the end of its line. A final line feed
// leaves an empty last line: "a\nb\n" gives "a", "b" and "".
FileList FileList::SplitAtLf(std::string source, std::string_view text) {
    text = WithoutBom(text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return FileList(std::move(source), std::move(lines));
}

// Takes a line feed, a carriage return or the pair as one line end. A final line end adds no empty
// line, and an empty text gives no lines.
FileList FileList::ReadLines(std::string source, std::string_view text) {
    text = WithoutBom(text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        // Skipping two characters for the pair prevents an extra empty line after every line.
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return FileList(std::move(source), std::move(lines));
}

std::optional<FileList> FileList::ReadLinesFromFile(const std::string& path) {
    std::optional<std::string> text = engine::fs::ReadFile(path);
    if (!text) {
        engine::log::Error("file list " + path + ": cannot be read");
        return std::nullopt;
    }
    return ReadLines(path, *text);
}

// An index past the last line throws std::out_of_range from at(); it is not reported as a refused
// line. Messages count lines from 1.
std::optional<FileEntry> FileList::Parse(std::size_t index, unsigned fields) const {
    auto refuse = [&](const std::string& problem) -> std::optional<FileEntry> {
        engine::log::Error("file list " + source_ + ", line " + std::to_string(index + 1) + ": " +
                           problem);
        return std::nullopt;
    };
    FileEntry entry;
    entry.fields = SplitFields(lines_.at(index));
    // The tests run upward, so the highest field asked for decides: asking for the size alone
    // needs three fields. This also guarantees that the accesses to fields[2] and fields[3] below
    // exist.
    std::size_t needed = 1;
    if (fields & kFieldMd5) {
        needed = 2;
    }
    if (fields & kFieldSize) {
        needed = 3;
    }
    if (fields & kFieldVersion) {
        needed = 4;
    }
    if (entry.fields.size() < needed) {
        return refuse("has " + std::to_string(entry.fields.size()) + " field(s) where " +
                      std::to_string(needed) + " are needed");
    }
    entry.name = entry.fields[0];
    std::string why;
    if ((fields & kFieldName) && !IsSafeName(entry.name, &why)) {
        return refuse("refused name " + Quoted(entry.name) + ": " + why);
    }
    // The MD5 is filled in whenever a later field was requested too, and its form is not checked.
    if (needed >= 2) {
        entry.md5 = entry.fields[1];
    }
    if ((fields & kFieldSize) && !ParseListInteger(entry.fields[2], entry.size)) {
        return refuse("size " + Quoted(entry.fields[2]) + " is not a decimal integer");
    }
    // The parser accepts negative numbers, so the range needs a test of its own.
    if ((fields & kFieldSize) && (entry.size < 0 || entry.size > kMaxListedSize)) {
        return refuse("size " + Quoted(entry.fields[2]) + " is not a file size (0 to " +
                      std::to_string(kMaxListedSize) + " bytes)");
    }
    if ((fields & kFieldVersion) && !ParseListInteger(entry.fields[3], entry.version)) {
        return refuse("content version " + Quoted(entry.fields[3]) + " is not a decimal integer");
    }
    return entry;
}

// The comparison is byte for byte, so a trailing line end in the marker counts as a mismatch, as
// does an unreadable file. The directory and the marker name are joined without adding a
// separator.
bool VersionMarkerMatches(const std::string& dataDir, std::string_view version) {
    std::optional<std::string> text = engine::fs::ReadFile(dataDir + kVersionMarkerName);
    return text && *text == version;
}

// Writes the version with nothing appended, which the exact comparison in VersionMarkerMatches
// depends on. A failed write throws, so the caller cannot miss it.
void WriteVersionMarker(const std::string& dataDir, std::string_view version) {
    const std::string path = dataDir + kVersionMarkerName;
    if (!engine::fs::WriteFile(path, version)) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace Corvane
