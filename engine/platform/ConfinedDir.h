#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A folder that files are written below without ever following a symbolic link inside
// it: each folder of a relative path is opened from the one above it (openat with
// O_NOFOLLOW) and created when missing, so a link planted below the root can never send
// a write outside it. The root itself is opened as given (links in its own path are the
// installation's choice of place), once, and stays open for the life of the object.
//
// Files are replaced the way the rest of the file layer does it: a temporary beside the
// target, renamed over it, so a target is either the old or the new content.
namespace engine::fs {

class ConfinedDir {
  public:
    // Opens `root` (a path of the file layer, "c:/" included); nothing when it is not a
    // folder, with the reason in `why`.
    static std::optional<ConfinedDir> Open(std::string_view root, std::string& why);

    ConfinedDir(ConfinedDir&& other) noexcept;
    ConfinedDir& operator=(ConfinedDir&& other) noexcept;
    ConfinedDir(const ConfinedDir&) = delete;
    ConfinedDir& operator=(const ConfinedDir&) = delete;
    ~ConfinedDir();

    // Writes `bytes` as the whole content of `relative` ("lua/a.kelbund": "/"-separated,
    // no "..", no leading "/"), creating its folders.
    bool WriteFile(std::string_view relative, std::string_view bytes, std::string& why,
                   bool flush = true);
    // Copies the regular file `source` to `relative` when it holds exactly `size` bytes.
    // Anything else is refused before a byte is written: a FIFO, a device or a link to
    // one, a folder, or a file of another size; and never more than `size` bytes are
    // copied, so a source that grows meanwhile cannot fill the disk. On emulated
    // Android a source inside the package content is refused, as everywhere in the file
    // layer.
    bool CopyFile(std::string_view source, std::string_view relative, std::uint64_t size,
                  std::string& why, bool flush = true);

  private:
    explicit ConfinedDir(int fd) : m_fd(fd) {}
    // The folder that holds `relative`, opened (and created) below the root; -1 on
    // failure. `leaf` receives the last component.
    int OpenParent(std::string_view relative, std::string& leaf, std::string& why) const;

    int m_fd = -1;
};

}  // namespace engine::fs
