#pragma once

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

}  // namespace Corvane
