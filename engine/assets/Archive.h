#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_stat;

// Read and write access to the zip archives that hold bundles. Entries are only ever
// read into memory by exact name; nothing is extracted to disk.
namespace engine {

class ArchiveReader {
  public:
    // Largest entry read into memory; a larger (or lying) entry is refused.
    static constexpr std::uint64_t kMaxEntrySize = 512ull << 20;

    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Null with `error` set when the file or bytes are not a readable archive.
    static std::unique_ptr<ArchiveReader> OpenFile(const std::string& path, std::string& error);
    static std::unique_ptr<ArchiveReader> OpenBytes(std::vector<std::uint8_t> bytes,
                                                    std::string& error);

    // Entry names in archive order.
    std::vector<std::string> EntryNames() const;
    bool Has(std::string_view name) const;
    // False with `error` set when the entry is missing, too large or damaged.
    bool Read(std::string_view name, std::vector<std::uint8_t>& out, std::string& error) const;

  private:
    // Entries are decompressed into memory this much at a time.
    static constexpr std::uint64_t kReadStep = 4u << 20;
    // Deflate's largest expansion of one stored byte (about 1032 to 1), rounded up.
    static constexpr std::uint64_t kMaxExpansion = 1100;

    ArchiveReader() = default;
    // Why the sizes the archive declares for an entry cannot be true ("" when they can).
    std::string CheckDeclaredSize(const zip_stat& st) const;

    std::vector<std::uint8_t> bytes_;  // backing store of an archive opened from memory
    zip* zip_ = nullptr;
};

// Writes an archive whose bytes depend only on the entries given: entries are stored
// in the order added, with a fixed timestamp and fixed attributes, deflated at a fixed
// level (or kept as they are when deflate would save little), so the same input always
// gives the same file.
class ArchiveWriter {
  public:
    void Add(std::string name, std::vector<std::uint8_t> data);
    void Add(std::string name, std::string_view data);
    // Writes the archive to `path` (replacing it). False with `error` set on failure.
    bool Write(const std::string& path, std::string& error) const;

  private:
    struct Entry {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Entry> entries_;
};

}  // namespace engine
