#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The file side of downloads. The transfers run on the web thread; their bodies are
// written, and shown to the download's observer, on one worker thread, so the web thread
// only hands the bytes over and goes on decrypting while the disk and the digest work.
namespace engine::detail {

// One download's file. Operations are queued and carried out on the worker in the order
// they were queued; Wait() returns once all of them are done, and from then on the
// waiting thread sees everything the worker (and the observer) did.
class BodyFile {
  public:
    using Observer = std::function<void(std::uint64_t offset, std::span<const std::uint8_t>)>;

    // `path` is already resolved.
    BodyFile(std::string path, Observer observer);
    ~BodyFile();  // waits for the queued operations
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    const std::string& path() const { return path_; }

    // Opens the file for writing from byte `from` on: what lies beyond is cut, 0 rewrites
    // it from the start. Runs even after a failure (the file is to start over).
    void Open(std::uint64_t from);
    // Appends bytes at the current position; skipped once something failed. Waits while
    // the worker is far behind, so the queued bytes stay bounded.
    void Write(const char* data, std::size_t size);
    void Close();
    void Wait();

    // Set by the worker when an operation failed; the transfer stops feeding bytes.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Why (after Wait()); empty when nothing failed.
    const std::string& failure() const { return failure_; }

  private:
    friend class BodyWriter;

    // Worker side.
    void DoOpen(std::uint64_t from);
    void DoWrite(const std::string& bytes);
    void DoClose();
    void Fail(const std::string& what);

    std::string path_;
    Observer observer_;
    int fd_ = -1;
    std::uint64_t position_ = 0;
    std::string failure_;
    std::atomic<bool> failed_{false};
    // Guarded by the writer's lock: operations queued or running, and whether one runs.
    std::size_t pending_ = 0;
    bool running_ = false;
};

}  // namespace engine::detail
