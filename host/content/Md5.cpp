/*
 * Computes MD5 digests of text, of whole files and of byte streams through OpenSSL's EVP
 * interface, and returns them as lower-case hexadecimal. File content reaches a digest through one
 * read loop, which feeds a context owned by its caller, so a one-shot file digest and a running
 * stream share the same path rules and error texts. A stream keeps its context open between calls
 * and finishes a copy when asked for the digest, so more bytes can follow.
 */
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
        // EVP_MD_fetch gives null when no loaded provider offers the algorithm; EVP_md5() then
        // serves as the fallback. The fetched object is never freed because the static keeps it
        // for the life of the process.
        return fetched != nullptr ? fetched : EVP_md5();
    }();
    return md;
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Writes two digits per byte, high nibble first: 0xAF gives "af" and 0x05 gives "05", so leading
// zeros are kept and a 16-byte MD5 comes out as 32 characters.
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

// Owns one descriptor and closes it on scope exit, which covers the paths that leave DigestFile
// through an exception. Copying is deleted because two owners would close the same number twice.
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

namespace {

// Feeds the whole content of the file at `path` to `context`; returns its byte count.
std::uint64_t DigestFile(const std::string& path, EVP_MD_CTX* context) {
    if (engine::Platform::Kind() == engine::PlatformKind::Android &&
        engine::fs::IsUnderContentDir(path)) {
        Fail(path, "the package content is readable only through a web request");
    }
    // The resolved path is used just for opening; errors name the path the caller passed in.
    const std::string resolved = engine::fs::Resolve(path);
    FileHandle file(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        Fail(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        Fail(path, std::strerror(errno));
    }
    // Opening a directory read-only succeeds on POSIX systems, so it has to be turned down by its
    // mode, with the text a read of it would give.
    if (S_ISDIR(info.st_mode)) {
        Fail(path, std::strerror(EISDIR));
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread, reused: large reads keep the system-call count low.
    thread_local std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t bytes = 0;
    for (;;) {
        ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A signal arrived before any byte was read; nothing was consumed, so the same read is
            // simply repeated.
            if (errno == EINTR) {
                continue;
            }
            Fail(path, std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got));
        bytes += static_cast<std::uint64_t>(got);
    }
    return bytes;
}

}  // namespace

std::string Md5File(const std::string& path) {
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), Md5Algorithm(), nullptr) != 1) {
        Fail(path, "cannot start the digest");
    }
    DigestFile(path, context.get());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return Hex(digest, length);
}

struct Md5Stream::Context {
    Context() : md(EVP_MD_CTX_new()) {
        if (!md || EVP_DigestInit_ex(md.get(), Md5Algorithm(), nullptr) != 1) {
            throw std::runtime_error("md5: cannot start the digest");
        }
    }
    // The qualified name is required: inside this struct, plain Context means the struct itself,
    // not the owning pointer declared at the top.
    Corvane::Context md;
};

Md5Stream::Md5Stream() : context_(std::make_unique<Context>()) {}
// Defaulted here rather than in the header because unique_ptr needs the complete Context type to
// delete it.
Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_->md.get(), data, size);
    size_ += size;
}

void Md5Stream::UpdateFromFile(const std::string& path) {
    size_ += DigestFile(path, context_->md.get());
}

void Md5Stream::Reset() {
    // Initialising again discards the running state but keeps the allocated context.
    EVP_DigestInit_ex(context_->md.get(), Md5Algorithm(), nullptr);
    size_ = 0;
}

std::string Md5Stream::Digest() const {
    // The running context stays open for more bytes: finish a copy of it.
    Corvane::Context copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_->md.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1) {
        throw std::runtime_error("md5: digest failed");
    }
    return Hex(digest, length);
}

}  // namespace Corvane
