#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The content digests: MD5 as 32 lower-case hexadecimal digits, so a digest of a
// string and of a file with the same bytes compare equal, and both compare exactly
// against the digests of a file list.
namespace Corvane {

// MD5 of the bytes of `text` (scripts hand in UTF-8).
std::string Md5Text(std::string_view text);

// MD5 of the whole content of the file at `path` (a path of the engine's file layer: the
// emulated drive maps, and on Android the package content is refused like every file
// function). A file that cannot be opened or read throws std::runtime_error with the text
// "md5file() fail, error:" followed by the reason.
std::string Md5File(const std::string& path);

// MD5 of bytes that arrive in pieces (a download verified as it is written), the same
// digest text as Md5Text of all the pieces joined.
class Md5Stream {
  public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(const void* data, std::size_t size);
    // Adds the content of the file at `path` (throws as Md5File does).
    void UpdateFromFile(const std::string& path);
    // Starts over as if nothing had been added.
    void Reset();
    // The digest of everything added since the start (or the last Reset).
    std::string Digest() const;
    std::uint64_t size() const { return size_; }

  private:
    struct Context;
    std::unique_ptr<Context> context_;
    std::uint64_t size_ = 0;
};

}  // namespace Corvane
