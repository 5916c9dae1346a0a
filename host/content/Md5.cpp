#include "host/content/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"

namespace Corvane {
namespace {

// Fetched once: looking the algorithm up for every digest is measurable over many
// small files.
const EVP_MD* Md5Algorithm() {
    static const EVP_MD* md = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched != nullptr ? fetched : EVP_md5();
    }();
    return md;
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

std::string Hex(const unsigned char* digest, unsigned int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(length * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error("md5file() fail, error:" + path + ": " + reason);
}

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string Md5Text(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, Md5Algorithm(), nullptr) != 1) {
        throw std::runtime_error("md5: digest failed");
    }
    return Hex(digest, length);
}

std::string Md5File(const std::string& path) {
    if (engine::Platform::Kind() == engine::PlatformKind::Android &&
        engine::fs::IsUnderContentDir(path)) {
        Fail(path, "the package content is readable only through a web request");
    }
    const std::string resolved = engine::fs::Resolve(path);
    FileHandle file(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        Fail(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        Fail(path, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        Fail(path, std::strerror(EISDIR));
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), Md5Algorithm(), nullptr) != 1) {
        Fail(path, "cannot start the digest");
    }
    // One buffer per thread, reused: large reads keep the system-call count low.
    thread_local std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(path, std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return Hex(digest, length);
}

}  // namespace Corvane
