#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The engine's web request: one transfer (a GET, a POST of a body, or a POST of a
// multipart form) that its owner polls.
//
// URLs: "http://" and "https://" go over the network ("https" is checked against the
// system trust store plus the CA file in the platform settings); "file://" URLs and
// plain absolute paths read a local file: the web layer's reader threads read it ahead,
// and each frame takes over a chunk of what they read, so large files never stall a
// frame. The package content directory is always readable this way, also on an emulated
// phone where the file functions refuse it.
//
// Requests are created, polled and released on the main thread. Network transfers run
// on the web layer's own thread; `WebRequest::Poll()`, called once per frame by the frame
// loop, takes over what that thread published (progress, headers, body bytes and
// completions), so a request changes only there, and local reads advance there.
namespace engine {

// Work on a request's body done off the main thread as soon as the whole body is there,
// before the request shows done: opening the archive a request fetched, say. Called at
// most once, only for a body that arrived complete (a local file read to its end, or a
// network answer without a transport error and with a status below 400), on one of the
// web layer's threads. It must not wait for the main thread; what it builds is the
// caller's to read once the request is done.
class WebBodyHandler {
  public:
    virtual ~WebBodyHandler() = default;
    virtual void OnBody(std::span<const std::uint8_t> body) = 0;
};

// Header names compare without regard to case, as HTTP does.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using WebHeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// Request headers in the order they are sent.
using WebHeaders = std::vector<std::pair<std::string, std::string>>;

// A multipart form of binary fields.
class WebForm {
  public:
    struct Field {
        std::string fieldName;
        std::string data;
        std::string fileName;
        std::string mimeType;
    };

    void AddBinaryData(std::string fieldName, std::string data, std::string fileName,
                       std::string mimeType);
    const std::vector<Field>& fields() const { return fields_; }

  private:
    std::vector<Field> fields_;
};

class WebRequest {
    struct Private {};

  public:
    // The factories. The returned request is in flight at once; dropping the last
    // reference releases it and cancels a transfer that has not finished.
    static std::shared_ptr<WebRequest> Get(std::string url, WebHeaders headers = {});
    // A GET whose body is also handed to `handler` (see WebBodyHandler).
    static std::shared_ptr<WebRequest> Get(std::string url, WebHeaders headers,
                                           std::shared_ptr<WebBodyHandler> handler);
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                            WebHeaders headers = {});
    static std::shared_ptr<WebRequest> Post(std::string url, const WebForm& form);
    // A GET answered from the download cache when it holds `url` at `version`; a
    // download that succeeds is stored there under that version.
    static std::shared_ptr<WebRequest> GetCached(std::string url, std::uint32_t version);
    // A GET that connects to `address` (a name or IP, optionally with ":port") instead of
    // the URL's host, while the request, its Host header and the certificate check are
    // for the URL's host: an address-pinned server keeps its validation.
    static std::shared_ptr<WebRequest> GetVia(std::string url, std::string address,
                                              WebHeaders headers = {});
    // A GET whose body goes into the file `path` (a path of the file layer) instead of
    // memory. When the file already holds bytes, only the rest is asked for (a range
    // request) and appended when the server answers with exactly that range; a whole
    // answer rewrites the file from the start, and a range the server cannot satisfy
    // empties it. A broken transfer keeps what arrived, so the next Download resumes.
    // Bodies of error answers stay in memory as usual. `observer`, when given, sees every
    // body byte written, with the file offset it went to, as it arrives (a whole answer
    // after a refused range starts again at offset 0), so a caller can verify a download
    // without reading the file again. The file is written, and the observer called, off the
    // main thread, one call at a time; every call has returned by the time the request is
    // done (or released), so what the observer built is the caller's to read from then on.
    // The observer must not wait for the main thread.
    using BodyObserver =
        std::function<void(std::uint64_t offset, std::span<const std::uint8_t> bytes)>;
    static std::shared_ptr<WebRequest> Download(std::string url, std::string path,
                                                BodyObserver observer = {});

    // Delivers what the transfers did since the last poll and advances local reads; the
    // frame loop calls it once per frame.
    static void Poll();
    // Requests created and not yet finished.
    static std::size_t InFlightCount();

    explicit WebRequest(Private);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const { return url_; }
    bool IsDone() const { return done_; }
    // Empty while running and after success; the reason after a failure. An HTTP
    // status of 400 or above is a failure whose text is the status line's reason.
    const std::string& error() const { return error_; }
    // Download progress from 0 to 1; 1 once done.
    float progress() const;
    const std::string& text() const { return body_; }
    std::span<const std::uint8_t> bytes() const;
    const WebHeaderMap& responseHeaders() const { return responseHeaders_; }
    // The HTTP status code; 0 for local reads and transfers that got no answer.
    long statusCode() const { return statusCode_; }

  private:
    friend class WebDriver;
    struct Transfer;
    struct LocalRead;
    struct FileSink;

    void Start(WebHeaders headers, const WebForm* form = nullptr);
    // A local read of `path`, or one that fails with `failure` on the next poll.
    void StartLocal(std::string path, std::string failure = {});
    void Finish(std::string error, bool dropBody);
    void StepLocal(std::size_t budget);
    void TakeTransferNews();
    void CompleteTransfer();
    std::string DescribeFailure(int curlCode, std::string curlText) const;

    std::string url_;
    std::string method_ = "GET";
    std::string requestBody_;
    std::unique_ptr<Transfer> transfer_;
    std::unique_ptr<LocalRead> local_;
    std::shared_ptr<WebBodyHandler> handler_;
    std::optional<std::uint32_t> cacheVersion_;
    std::unique_ptr<FileSink> sink_;
    std::string connectTo_;

    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    std::size_t driverSlot_ = kNoSlot;  // its place in the driver's list of requests
    bool done_ = false;
    std::string error_;
    std::string body_;
    WebHeaderMap responseHeaders_;
    long statusCode_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t expected_ = 0;
};

}  // namespace engine
