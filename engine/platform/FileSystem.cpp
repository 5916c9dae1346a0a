/*
 * Maps caller paths to machine paths and runs the engine's file operations on them. An operation
 * first asks Refused() about the package content, then passes the path through Resolve(), and
 * reports trouble as false, nullopt or a short list instead of throwing. WriteFile and CopyFile
 * share ReplaceAtomically(), which fills a temporary and renames it over the target; MoveFile
 * falls back on CopyFile when a rename cannot do the job. Warnings show the path as the caller
 * wrote it, and listings keep that form too, so their entries can be passed back in.
 */
#include "engine/platform/FileSystem.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace engine::fs {
namespace {

namespace stdfs = std::filesystem;

// Together with the process id this keeps temporary names apart between threads and between
// processes that write to the same folder.
std::atomic<unsigned> g_tempCounter{0};

// Accepts "c:", "c:/x" and "C:\x"; "c:x" and other drive letters are not drive paths and stay
// untouched by Resolve().
bool IsDrivePath(std::string_view path) {
    return path.size() >= 2 && (path[0] == 'c' || path[0] == 'C') && path[1] == ':' &&
           (path.size() == 2 || path[2] == '/' || path[2] == '\\');
}

// Absolute, symlinks resolved where they exist, no trailing separator.
stdfs::path Normal(const std::string& path) {
    std::error_code ec;
    stdfs::path p = stdfs::absolute(path, ec);
    if (ec) {
        p = path;
    }
    // weakly_canonical resolves the part that exists and appends the rest, so a file that is yet
    // to be created can be checked as well.
    stdfs::path canonical = stdfs::weakly_canonical(p, ec);
    p = (ec ? p : canonical).lexically_normal();
    // A trailing separator leaves an empty last component, which would make IsWithin() fail for
    // "/pkg/" against "/pkg/a". The loop stops at the root, which has no file name either.
    while (!p.has_filename() && p.has_parent_path() && p != p.root_path()) {
        p = p.parent_path();
    }
    return p;
}

bool IsWithin(const stdfs::path& p, const stdfs::path& dir) {
    // Compares whole components, not characters: "/pkg/data2" is not within "/pkg/data", while
    // "/pkg/data" is within itself.
    auto [a, b] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
    return a == dir.end();
}

// On emulated Android the package content is reachable only through web requests.
bool Refused(std::string_view path, const char* operation) {
    // The platform test comes first so that other platforms skip the path normalisation, which has
    // to query the file system.
    if (Platform::Kind() != PlatformKind::Android || !IsUnderContentDir(path)) {
        return false;
    }
    log::Warning(std::string(operation) + ": '" + std::string(path) +
                 "' is inside the package content, which is readable only through a web request");
    return true;
}

void Fail(const char* operation, std::string_view path, const std::string& why) {
    log::Warning(std::string(operation) + " '" + std::string(path) + "' failed: " + why);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write() may take fewer bytes than offered: if it takes 4 of 10, the next round offers
        // the remaining 6. On failure errno is left for the caller to read.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates a temporary beside `target`, lets `fill` write it, flushes it to disk (unless
// told not to) and renames it over `target`. The temporary is removed on any failure.
bool ReplaceAtomically(const char* operation, std::string_view shown, const std::string& target,
                       const std::function<bool(int fd, std::string& why)>& fill,
                       bool flush = true) {
    stdfs::path parent = stdfs::path(target).parent_path();
    std::error_code ec;
    // An empty parent means a bare file name in the working directory, which needs no check.
    if (!parent.empty() && !stdfs::is_directory(parent, ec)) {
        Fail(operation, shown, "its folder does not exist");
        return false;
    }
    if (stdfs::is_directory(target, ec)) {
        Fail(operation, shown, "it is a folder");
        return false;
    }
    // The temporary sits in the target's own folder because rename() is atomic only within one
    // file system.
    std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(g_tempCounter.fetch_add(1));
    // O_EXCL makes an already existing name an error instead of overwriting that file, and
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail(operation, shown, std::strerror(errno));
        return false;
    }
    std::string why;
    bool ok = fill(fd, why);
    // The data must reach the disk before the rename does; in the other order a power cut could
    // leave the new name with incomplete content.
    if (ok && flush && ::fsync(fd) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    // close() stands left of the && so that it runs even after a failure. It can report a late
    // write error, but the `ok` test keeps an earlier reason from being replaced.
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        Fail(operation, shown, why);
    }
    return ok;
}

// Trailing separators are dropped before joining, so "c:/data/" and "a/b.txt" give
// "c:/data/a/b.txt" without a doubled slash.
std::string CallerJoin(std::string_view dir, const stdfs::path& relative) {
    std::string base(dir);
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) {
        base.pop_back();
    }
    return base + "/" + relative.generic_string();
}

}  // namespace

std::string Resolve(std::string_view path) {
    if (!IsDrivePath(path)) {
        return std::string(path);
    }
    // Skips the three characters of "c:/"; for "c:" and "c:/" nothing remains and the result is
    // the drive root itself.
    std::string rest(path.size() > 3 ? path.substr(3) : std::string_view{});
    std::replace(rest.begin(), rest.end(), '\\', '/');
    bool trailingSlash = !rest.empty() && rest.back() == '/';
    // Rebuild the path part by part: "." vanishes and ".." stops at the drive root.
    std::vector<std::string> parts;
    std::stringstream in(rest);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") {
            continue;
        }
        // With no parts left ".." does nothing: "c:/a/../../b" drops "a", ignores the second "..",
        // and ends as the drive root plus "/b".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = Platform::DriveRoot();
    for (const std::string& part : parts) {
        out += "/" + part;
    }
    // "c:/a/" keeps its final slash, but "c:/a/../" collapses to the root and gets none.
    if (trailingSlash && !parts.empty()) {
        out += "/";
    }
    return out;
}

bool IsUnderContentDir(std::string_view path) {
    const std::string& content = Platform::Settings().contentDir;
    // Without a configured content directory no path counts as package content, so Refused() lets
    // everything through.
    if (content.empty()) {
        return false;
    }
    return IsWithin(Normal(Resolve(path)), Normal(content));
}

bool Exists(std::string_view path) {
    if (Refused(path, "Exists")) {
        return false;
    }
    std::error_code ec;
    // The overload taking an error code returns false when the query fails, where the plain one
    // would throw.
    return stdfs::exists(Resolve(path), ec);
}

bool IsFile(std::string_view path) {
    if (Refused(path, "IsFile")) {
        return false;
    }
    // One stat call: the asset manager asks this for every bundle it opens.
    struct stat info {};
    // stat() follows symbolic links, so a link to a regular file counts as a file; a failed call,
    // such as for a missing path, counts as no.
    return ::stat(Resolve(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(std::string_view path) {
    if (Refused(path, "IsDirectory")) {
        return false;
    }
    std::error_code ec;
    return stdfs::is_directory(Resolve(path), ec);
}

std::optional<std::uint64_t> FileSize(std::string_view path) {
    if (Refused(path, "FileSize")) {
        return std::nullopt;
    }
    std::error_code ec;
    std::uintmax_t size = stdfs::file_size(Resolve(path), ec);
    if (ec) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size);
}

std::optional<std::string> ReadFile(std::string_view path) {
    if (Refused(path, "ReadFile")) {
        return std::nullopt;
    }
    std::string resolved = Resolve(path);
    std::error_code ec;
    if (!stdfs::exists(resolved, ec)) {
        return std::nullopt;  // absent files are a normal answer, not worth a warning
    }
    if (!stdfs::is_regular_file(resolved, ec)) {
        Fail("ReadFile", path, "not a file");
        return std::nullopt;
    }
    std::ifstream in(resolved, std::ios::binary);
    if (!in) {
        Fail("ReadFile", path, std::strerror(errno));
        return std::nullopt;
    }
    std::ostringstream data;
    // An empty file inserts no characters, which sets failbit on `data` but not on `in`. The check
    // therefore looks at `in`, and the result is an empty string, not nullopt.
    data << in.rdbuf();
    if (in.bad()) {
        Fail("ReadFile", path, "read error");
        return std::nullopt;
    }
    return std::move(data).str();
}

bool WriteFile(std::string_view path, std::string_view bytes, bool flush) {
    if (Refused(path, "WriteFile")) {
        return false;
    }
    return ReplaceAtomically(
        "WriteFile", path, Resolve(path),
        [&](int fd, std::string& why) {
            if (!WriteAll(fd, bytes.data(), bytes.size())) {
                // errno is read straight after the failed write, before another call can change
                // it.
                why = std::strerror(errno);
                return false;
            }
            return true;
        },
        flush);
}

bool CopyFile(std::string_view from, std::string_view to, bool flush) {
    if (Refused(from, "CopyFile") || Refused(to, "CopyFile")) {
        return false;
    }
    std::string source = Resolve(from);
    // The source is opened before the target is touched, so a missing source leaves an existing
    // target as it was.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Fail("CopyFile from", from, std::strerror(errno));
        return false;
    }
    auto copy = [&](int fd, std::string& why) {
        // The kernel copies without the data passing through here; where it cannot
        // (another file system, an old kernel) the bytes are read and written.
        bool kernel = true;
        char buffer[64 * 1024];
        for (;;) {
            if (kernel) {
                // The null offsets make the call use and advance both descriptors' own positions.
                // That lets the read loop below continue where the kernel stopped if it gives up
                // midway. Each call moves at most 1 GiB, so larger files take several rounds until
                // 0 marks the end.
                ssize_t n = ::copy_file_range(in, nullptr, fd, nullptr, 1 << 30, 0);
                if (n > 0) {
                    continue;
                }
                if (n == 0) {
                    return true;
                }
                if (errno == EINTR) {
                    continue;
                }
                // These four codes mean the kernel cannot copy this pair of files, which the
                // fallback can still do; other errors end the copy.
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                    why = std::strerror(errno);
                    return false;
                }
                kernel = false;
            }
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                why = std::strerror(errno);
                return false;
            }
            if (!WriteAll(fd, buffer, static_cast<std::size_t>(n))) {
                why = std::strerror(errno);
                return false;
            }
        }
    };
    bool ok = ReplaceAtomically("CopyFile to", to, Resolve(to), copy, flush);
    ::close(in);
    return ok;
}

bool MoveFile(std::string_view from, std::string_view to) {
    if (Refused(from, "MoveFile") || Refused(to, "MoveFile")) {
        return false;
    }
    std::string source = Resolve(from);
    std::string target = Resolve(to);
    std::error_code ec;
    // Folders are turned away here because rename() would move them as well.
    if (!stdfs::is_regular_file(source, ec)) {
        Fail("MoveFile from", from, "not a file");
        return false;
    }
    if (::rename(source.c_str(), target.c_str()) == 0) {
        return true;
    }
    // EXDEV means the two paths lie on different file systems. The source is removed only after
    // the copy has succeeded, and the copy uses the default flush, so the content is on disk
    // before its only other instance goes. If just the removal fails, the result is false and both
    // files exist.
    if (errno != EXDEV) {
        Fail("MoveFile to", to, std::strerror(errno));
        return false;
    }
    // Another file system: copy safely, then drop the source.
    return CopyFile(from, to) && RemoveFile(from);
}

bool RemoveFile(std::string_view path) {
    if (Refused(path, "RemoveFile")) {
        return false;
    }
    std::string resolved = Resolve(path);
    std::error_code ec;
    // remove() would also delete an empty folder, so folders are rejected beforehand.
    if (stdfs::is_directory(resolved, ec)) {
        Fail("RemoveFile", path, "it is a folder");
        return false;
    }
    // A file that is already absent sets no error, so removing it counts as success.
    stdfs::remove(resolved, ec);
    if (ec) {
        Fail("RemoveFile", path, ec.message());
        return false;
    }
    return true;
}

bool CreateDirectories(std::string_view path) {
    if (Refused(path, "CreateDirectories")) {
        return false;
    }
    std::string resolved = Resolve(path);
    std::error_code ec;
    stdfs::create_directories(resolved, ec);
    // Success is judged by whether a folder is there afterwards, so an existing one is fine. The
    // second code keeps the reason from the creation intact for the warning.
    std::error_code check;
    if (stdfs::is_directory(resolved, check)) {
        return true;
    }
    Fail("CreateDirectories", path, ec ? ec.message() : "a file is in the way");
    return false;
}

bool RemoveAll(std::string_view path) {
    if (Refused(path, "RemoveAll")) {
        return false;
    }
    std::string resolved = Resolve(path);
    std::error_code ec;
    // Removing a path that does not exist is no error and returns true. Symbolic links are removed
    // themselves, not followed.
    stdfs::remove_all(resolved, ec);
    if (ec) {
        Fail("RemoveAll", path, ec.message());
        return false;
    }
    return true;
}

std::vector<std::string> ListFiles(std::string_view dir, std::string_view pattern, bool recursive) {
    std::vector<std::string> out;
    if (Refused(dir, "ListFiles")) {
        return out;
    }
    stdfs::path root = Resolve(dir);
    std::error_code ec;
    if (!stdfs::is_directory(root, ec)) {
        return out;
    }
    std::string glob = pattern.empty() ? std::string("*") : std::string(pattern);
    auto consider = [&](const stdfs::directory_entry& entry) {
        // A separate code per entry: failing to query one file skips it without ending the walk,
        // which is governed by `ec`.
        std::error_code e;
        if (entry.is_regular_file(e) &&
            ::fnmatch(glob.c_str(), entry.path().filename().c_str(), 0) == 0) {
            out.push_back(CallerJoin(dir, entry.path().lexically_relative(root)));
        }
    };
    const auto options = stdfs::directory_options::skip_permission_denied;
    if (recursive) {
        for (stdfs::recursive_directory_iterator it(root, options, ec), end; !ec && it != end;
             it.increment(ec)) {
            consider(*it);
        }
    } else {
        for (stdfs::directory_iterator it(root, options, ec), end; !ec && it != end;
             it.increment(ec)) {
            consider(*it);
        }
    }
    // The entries gathered before the error are still returned.
    if (ec) {
        Fail("ListFiles", dir, ec.message());
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ListDirectories(std::string_view dir) {
    std::vector<std::string> out;
    if (Refused(dir, "ListDirectories")) {
        return out;
    }
    stdfs::path root = Resolve(dir);
    std::error_code ec;
    if (!stdfs::is_directory(root, ec)) {
        return out;
    }
    for (stdfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // Links are followed, so a symbolic link to a folder is listed too.
        if (it->is_directory(e)) {
            out.push_back(CallerJoin(dir, it->path().filename()));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace engine::fs
