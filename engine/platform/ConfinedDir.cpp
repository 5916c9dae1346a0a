/*
 * Writes and copies files below an opened root folder. WriteFile and CopyFile both go through
 * OpenParent, which walks the relative path one folder at a time and returns a descriptor for the
 * last folder, and then through Replace, which fills a temporary there and renames it over the
 * target. Work is done relative to descriptors rather than full paths, so a folder swapped during
 * the walk does not redirect the later steps. On failure the functions return false, -1 or
 * nothing, with the reason in `why`.
 */
#include "engine/platform/ConfinedDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"

namespace engine::fs {
namespace {

// Together with the process id this keeps temporary names apart between threads and between
// processes.
std::atomic<unsigned> g_tempCounter{0};

// Must be called before any other system call, which could overwrite errno.
std::string Errno() {
    return std::strerror(errno);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may accept fewer bytes than asked, so the loop goes on from where it stopped. A
        // call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, data, size);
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

// Copies exactly `size` bytes from `in` to `out`; false when the source ends early.
bool CopyBytes(int in, int out, std::uint64_t size, std::string& why) {
    // The kernel copies without the data passing through here; where it cannot (another
    // file system, an old kernel) the bytes are read and written.
    bool kernel = true;
    char buffer[64 * 1024];
    std::uint64_t left = size;
    while (left > 0) {
        // At most 1 GiB is requested per call, and never more than is left, so a source that grows
        // is still copied only up to `size`.
        const std::size_t chunk = left < (1u << 30) ? static_cast<std::size_t>(left) : (1u << 30);
        ssize_t n = 0;
        if (kernel) {
            // Null offsets make the call use and advance the descriptors' own positions. If the
            // loop falls back to read and write, it carries on from the same place with `left`
            // still correct.
            n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            n = ::read(in, buffer, chunk < sizeof buffer ? chunk : sizeof buffer);
            if (n > 0 && !WriteAll(out, buffer, static_cast<std::size_t>(n))) {
                why = Errno();
                return false;
            }
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            why = Errno();
            return false;
        }
        // End of file before `size` bytes means the source shrank after it was checked.
        if (n == 0) {
            why = "it ended after " + std::to_string(size - left) + " of " + std::to_string(size) +
                  " bytes";
            return false;
        }
        left -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Fills a temporary beside `leaf` in `dir` and renames it over `leaf`.
bool Replace(int dir, const std::string& leaf, const std::function<bool(int, std::string&)>& fill,
             bool flush, std::string& why) {
    // For leaf "a.txt" in process 4120 the first name is "a.txt.tmp-4120-0". It lies in the
    // target's own folder, since rename cannot cross file systems.
    const std::string temp = leaf + ".tmp-" + std::to_string(::getpid()) + "-" +
                             std::to_string(g_tempCounter.fetch_add(1));
    // O_EXCL makes the open fail if the name exists, so a leftover file or a link is never written
    // through.
    const int fd =
        ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = Errno();
        return false;
    }
    bool ok = fill(fd, why);
    // The data is flushed before the rename, so that the target's name does not come to refer to
    // content that has not reached the disk.
    if (ok && flush && ::fsync(fd) != 0) {
        why = Errno();
        ok = false;
    }
    // close runs whatever happened before, and can itself report a write error. Testing `ok`
    // second keeps the first reason in `why`.
    if (::close(fd) != 0 && ok) {
        why = Errno();
        ok = false;
    }
    // rename replaces a link at `leaf` itself, never what it points to.
    if (ok && ::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
        why = errno == EISDIR ? "a folder is in the way" : Errno();
        ok = false;
    }
    // No temporary is meant to outlive a failure, including a failed rename.
    if (!ok) {
        ::unlinkat(dir, temp.c_str(), 0);
    }
    return ok;
}

}  // namespace

std::optional<ConfinedDir> ConfinedDir::Open(std::string_view root, std::string& why) {
    const std::string path = Resolve(root);
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + Errno();
        return std::nullopt;
    }
    return ConfinedDir(fd);
}

// The source is left with -1, which the destructor skips, so each descriptor has one owner and is
// closed once.
ConfinedDir::ConfinedDir(ConfinedDir&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ConfinedDir& ConfinedDir::operator=(ConfinedDir&& other) noexcept {
    // Without this check a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ConfinedDir::~ConfinedDir() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// For "lua/sub/a.txt" it opens "lua" from the root and "sub" from "lua", sets `leaf` to "a.txt"
// and returns the descriptor of "sub", which the caller must close. Folders created before a later
// component fails are left in place.
int ConfinedDir::OpenParent(std::string_view relative, std::string& leaf, std::string& why) const {
    // A duplicate lets the loop close every folder it leaves in the same way, without closing the
    // root itself.
    int dir = ::dup(m_fd);
    if (dir < 0) {
        why = Errno();
        return -1;
    }
    std::string walked;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string part(relative.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        // No further slash: this is the file name, which is checked but not opened. A path ending
        // in "/" has an empty last part and is refused.
        if (slash == std::string_view::npos) {
            if (part.empty() || part == "." || part == "..") {
                why = "\"" + std::string(relative) + "\" names no file";
                ::close(dir);
                return -1;
            }
            leaf = part;
            return dir;
        }
        start = slash + 1;
        // Empty and "." components are skipped, so "a//./b" means "a/b".
        if (part.empty() || part == ".") {
            continue;
        }
        walked += (walked.empty() ? "" : "/") + part;
        if (part == "..") {
            why = "\"" + std::string(relative) + "\" climbs out of its folder";
            ::close(dir);
            return -1;
        }
        int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means something else created the entry since the failed open, which is fine
            // if it is a folder.
            if (::mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
                why = "cannot create the folder " + walked + ": " + Errno();
                ::close(dir);
                return -1;
            }
            // Opened with the same flags as before, so a link that appeared in the meantime is
            // refused as well.
            next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            struct stat st {};
            // Only chooses the message: the open has already failed either way.
            const bool link =
                ::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            why = link ? walked + " is a symbolic link, which is not followed"
                       : walked + " is not a folder: " + Errno();
            ::close(dir);
            return -1;
        }
        ::close(dir);
        dir = next;
    }
}

bool ConfinedDir::WriteFile(std::string_view relative, std::string_view bytes, std::string& why,
                            bool flush) {
    std::string leaf;
    const int dir = OpenParent(relative, leaf, why);
    if (dir < 0) {
        return false;
    }
    // Empty `bytes` are valid and leave an empty file at the target.
    const bool ok = Replace(
        dir, leaf,
        [&](int fd, std::string& error) {
            if (!WriteAll(fd, bytes.data(), bytes.size())) {
                error = Errno();
                return false;
            }
            return true;
        },
        flush, why);
    ::close(dir);
    return ok;
}

bool ConfinedDir::CopyFile(std::string_view source, std::string_view relative, std::uint64_t size,
                           std::string& why, bool flush) {
    if (Platform::Kind() == PlatformKind::Android && IsUnderContentDir(source)) {
        why = "the package content is readable only through a web request";
        return false;
    }
    // Non-blocking, so opening a FIFO does not wait for a writer; no controlling
    // terminal from a device.
    const std::string from = Resolve(source);
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        why = Errno();
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the very one that is copied.
    bool ok = ::fstat(in, &st) == 0;
    if (!ok) {
        why = Errno();
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        ok = false;
    } else if (static_cast<std::uint64_t>(st.st_size) != size) {
        why = "it holds " + std::to_string(st.st_size) + " bytes where " + std::to_string(size) +
              " are listed";
        ok = false;
    }
    // The target's folders are created only once the source has passed its checks.
    if (ok) {
        std::string leaf;
        const int dir = OpenParent(relative, leaf, why);
        // Replace runs only with a valid folder; otherwise `why` already holds OpenParent's
        // reason.
        ok = dir >= 0 &&
             Replace(
                 dir, leaf,
                 [&](int fd, std::string& error) { return CopyBytes(in, fd, size, error); }, flush,
                 why);
        if (dir >= 0) {
            ::close(dir);
        }
    }
    ::close(in);
    return ok;
}

}  // namespace engine::fs
