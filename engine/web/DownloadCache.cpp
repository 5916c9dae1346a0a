/*
 * Keeps each cached body as one file named by the MD5 of its URL, a dot and the version, so a
 * lookup is a plain file check with no index to keep in step. Find and Store build that name the
 * same way, while Store and ClearCache list the directory first and delete afterwards. With no
 * base directory configured, lookups miss, storing returns false and clearing counts as done.
 */
#include "engine/web/DownloadCache.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Entries are named after the MD5 of their URL, so any URL makes a plain file name.
std::string UrlKey(std::string_view url) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0x3f becomes "3f", so the 16 digest bytes give 32 characters.
        key += kHex[digest[i] >> 4];
        key += kHex[digest[i] & 15];
    }
    return key;
}

std::string EntryName(std::string_view url, std::uint32_t version) {
    return UrlKey(url) + "." + std::to_string(version);
}

// The entries of `dir`, listed before anything is removed from it.
std::vector<fs::path> ListEntries(const std::string& dir, std::error_code& ec) {
    std::vector<fs::path> entries;
    // An error ends the loop and stays in `ec`; the entries found so far are still returned.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    return entries;
}

}  // namespace

std::string DownloadCache::Directory() {
    const std::string& base = Platform::Settings().persistentDir;
    return base.empty() ? std::string() : base + "/web-cache";
}

std::optional<std::string> DownloadCache::Find(std::string_view url, std::uint32_t version) {
    const std::string dir = Directory();
    if (dir.empty()) {
        return std::nullopt;
    }
    std::string path = dir + "/" + EntryName(url, version);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    return path;
}

bool DownloadCache::Store(std::string_view url, std::uint32_t version, std::string_view body) {
    const std::string dir = Directory();
    if (dir.empty()) {
        return false;
    }
    std::error_code ec;
    // The error is not checked here: without the directory, opening the partial file fails below
    // and is reported there.
    fs::create_directories(dir, ec);
    const std::string key = UrlKey(url);
    // Other versions of the same URL are stale once a new one is stored.
    for (const fs::path& entry : ListEntries(dir, ec)) {
        // The prefix also matches this same version and a leftover ".part" file of the URL.
        if (entry.filename().string().starts_with(key + ".")) {
            fs::remove(entry, ec);
        }
    }
    // Written beside the entry and renamed, so a reader never sees half a body.
    const std::string path = dir + "/" + EntryName(url, version);
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        // Flushing pushes out the buffered bytes, so a full disk shows here and not in the
        // destructor, where the error would be lost. A failed open ends up here too.
        if (!out.flush()) {
            log::Warning("download cache: cannot write " + partial);
            out.close();
            fs::remove(partial, ec);
            return false;
        }
    }
    // The stream was closed at the end of the block above, so the file is complete before it takes
    // its final name.
    fs::rename(partial, path, ec);
    if (ec) {
        log::Warning("download cache: cannot store " + path + ": " + ec.message());
        fs::remove(partial, ec);
        return false;
    }
    return true;
}

bool DownloadCache::ClearCache() {
    const std::string dir = Directory();
    std::error_code ec;
    if (dir.empty() || !fs::exists(dir, ec)) {
        return true;
    }
    bool cleared = true;
    for (const fs::path& entry : ListEntries(dir, ec)) {
        // Kept apart from `ec`, which still holds the listing's error for the check after the
        // loop.
        std::error_code removeError;
        fs::remove_all(entry, removeError);
        if (removeError) {
            log::Warning("download cache: cannot remove " + entry.string() + ": " +
                         removeError.message());
            cleared = false;
        }
    }
    if (ec) {
        log::Warning("download cache: cannot list " + dir + ": " + ec.message());
        cleared = false;
    }
    return cleared;
}

}  // namespace engine
