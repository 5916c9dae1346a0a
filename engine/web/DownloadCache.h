#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The engine's download cache: bodies of versioned downloads kept as files in one
// directory below the per-install directory, so a second download of the same URL at
// the same version is read from disk. `WebRequest::GetCached` reads and fills it.
namespace engine {

class DownloadCache {
  public:
    // The cache directory; empty when no per-install directory is configured, in
    // which case nothing is cached.
    static std::string Directory();

    // The file holding `url` at `version` when the cache has it.
    static std::optional<std::string> Find(std::string_view url, std::uint32_t version);
    // Keeps `body` as the entry for `url` at `version`, replacing any other version of
    // the same URL. Returns false (and logs a warning) when it cannot be written.
    static bool Store(std::string_view url, std::uint32_t version, std::string_view body);

    // Removes every entry. Returns false (and logs a warning) when some entry could not
    // be removed.
    static bool ClearCache();
};

}  // namespace engine
