#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class WebBodyHandler;
}

// The web layer's reader threads: local files named by web requests are read here, ahead
// of the frames that take them over, so the main thread never waits on the disk for a
// file the readers already have.
namespace engine::detail {

// One file being read. The main thread sets the request fields and submits it; from then
// on the reader writes the rest and publishes how far it got through the atomics. The
// main thread reads `data` and `error` only once `done` is seen.
struct LocalFile {
    std::string path;
    std::uint64_t limit = 0;  // the body limit when the request was made
    std::shared_ptr<WebBodyHandler> handler;

    std::string data;                    // the bytes read
    std::string error;                   // why the read failed ("" when it did not)
    std::atomic<std::uint64_t> size{0};  // the file's size when it was opened
    std::atomic<std::uint64_t> read{0};  // bytes in `data` so far
    std::atomic<bool> done{false};       // read to its end (or failed), handler run
    std::atomic<bool> cancelled{false};  // the request was released: stop reading
};

// What a body over the web layer's size limit is told with: "larger than the limit of N
// bytes".
std::string LimitText(std::uint64_t limit);

// Hands a complete body to a request's handler on the calling thread; a handler that
// throws is logged with `source` (the URL or path) and the body stays the request's.
void HandBody(WebBodyHandler& handler, std::string_view body, const std::string& source);

class LocalReader {
  public:
    // Main thread: queues the file; reads run in the order they were submitted.
    static void Submit(std::shared_ptr<LocalFile> file);
    // Main thread: waits until the reader has read more than `bytes` of the file or is
    // done with it.
    static void WaitPast(const LocalFile& file, std::uint64_t bytes);
};

}  // namespace engine::detail
