#include "engine/web/WebRequest.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/core/Application.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/Platform.h"
#include "engine/web/BodyWriter.h"
#include "engine/web/DownloadCache.h"
#include "engine/web/LocalPath.h"
#include "engine/web/LocalReader.h"

namespace engine {

bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

void WebForm::AddBinaryData(std::string fieldName, std::string data, std::string fileName,
                            std::string mimeType) {
    fields_.push_back(
        {std::move(fieldName), std::move(data), std::move(fileName), std::move(mimeType)});
}

// The file a download writes its body into. The bytes go to the file (and to the
// observer) on the web layer's writer thread; the decisions about the answer are made on
// the thread that runs the transfer.
struct WebRequest::FileSink {
    FileSink(std::string path, WebRequest::BodyObserver observer)
        : file(std::move(path), std::move(observer)) {}

    detail::BodyFile file;
    std::uint64_t resumeFrom = 0;
    bool decided = false;   // the answer's first body bytes (or its end) were seen
    bool toMemory = false;  // an error answer: its body stays in memory
    bool closed = false;
    std::string failure;  // decided by the transfer; the writer's own comes from `file`

    void Close() {
        if (!closed) {
            closed = true;
            file.Close();
        }
    }
    // Ends the writing and waits for it; then the file and the observer are settled.
    void Settle() {
        Close();
        file.Wait();
        if (failure.empty()) {
            failure = file.failure();
        }
    }
};

// The curl side of a network transfer. While its handle is with the web thread, only that
// thread touches the fields marked so; what the main thread may see goes through the
// driver's lock (or the atomics) and is taken over on the frame's poll. Once the web
// thread has handed the finished transfer over, everything is the main thread's.
struct WebRequest::Transfer {
    // Where the transfer stands; guarded by the driver's lock.
    enum class State {
        Starting,  // waiting for the web thread to take it on
        Running,   // with the web thread
        Finished,  // done, waiting for the main thread's poll
        Removed,   // taken back unfinished (the request was released)
    };

    WebRequest* owner = nullptr;
    FileSink* sink = nullptr;           // the owner's, for a download
    WebBodyHandler* handler = nullptr;  // the owner's; its body is then held until the end
    CURL* easy = nullptr;
    CURLU* url = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    curl_mime* mime = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    // The web thread's.
    WebHeaderMap answerHeaders;
    std::string statusReason;
    std::uint64_t offset = 0;  // bytes of a resumed download that were already there
    std::uint64_t bodySize = 0;
    std::uint64_t bodyLimit = 0;  // the setting when the request was made
    bool bodyTooLarge = false;
    std::string heldBody;  // the body of a transfer with a handler, until it has run

    // Published for the main thread.
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> expected{0};
    // Guarded by the driver's lock.
    State state = State::Starting;
    int result = CURLE_OK;
    std::string bodyNews;  // body bytes the main thread has not taken yet
    WebHeaderMap shownHeaders;
    bool headersChanged = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The easy handle goes first: it refers to the URL, headers and form until then.
    ~Transfer() {
        curl_easy_cleanup(easy);
        curl_url_cleanup(url);
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        curl_mime_free(mime);
    }

    // Web thread: curl's callbacks.
    void OnHeaderLine(std::string_view line);
    bool AppendBody(const char* data, std::size_t size);
    std::size_t OnFileBody(const char* data, std::size_t size);
    void OnEnd(int curlCode);
    void HandleBody(int curlCode);
};

// A local file the readers read ahead; the frames take it over a chunk at a time.
struct WebRequest::LocalRead {
    std::shared_ptr<detail::LocalFile> file;  // null for a read that fails on the next poll
    std::string failure;  // decided when the request was made, reported on the next poll
};

// Owns the list of requests in flight (main thread) and the web thread, which owns the
// curl multi handle and runs every network transfer: TLS, body bytes, headers and
// progress. The main thread hands new transfers over and wakes the thread, so a request
// goes out at once; it takes finished transfers back on its poll. One per process, never
// destroyed, so a request released during static destruction still finds it; the thread
// is stopped and joined when the process exits.
class WebDriver {
  public:
    using Transfer = WebRequest::Transfer;

    static WebDriver& Instance() {
        static WebDriver* driver = new WebDriver();
        return *driver;
    }

    void Add(WebRequest* request) {
        request->driverSlot_ = pending_.size();
        pending_.push_back(request);
        EnsureFrameService();
    }
    // Leaves a hole that the next poll closes, so a request leaves in constant time.
    void Remove(WebRequest* request) {
        const std::size_t slot = request->driverSlot_;
        if (slot < pending_.size() && pending_[slot] == request) {
            pending_[slot] = nullptr;
            ++holes_;
        }
        request->driverSlot_ = WebRequest::kNoSlot;
    }
    std::size_t PendingCount() const { return pending_.size() - holes_; }

    void Poll() {
        std::vector<Transfer*> finished;
        {
            std::lock_guard lock(mutex_);
            finished.swap(finished_);
            if (networkRequests_ > 0) {
                for (WebRequest* request : pending_) {
                    if (request != nullptr && request->transfer_) {
                        request->TakeTransferNews();
                    }
                }
            }
        }
        for (Transfer* transfer : finished) {
            transfer->owner->CompleteTransfer();
        }
        // Local reads share a byte budget per frame; the oldest reads go first. Requests
        // added meanwhile wait for the next frame.
        std::size_t budget = kLocalBytesPerFrame;
        const std::size_t listed = pending_.size();
        for (std::size_t i = 0; i < listed && budget > 0; ++i) {
            WebRequest* request = pending_[i];
            if (request != nullptr && request->local_ && !request->done_) {
                std::size_t before = request->received_;
                request->StepLocal(std::min(budget, kLocalChunk));
                budget -= std::min<std::size_t>(budget, request->received_ - before);
                // Each step costs a little beyond its bytes, so a long list of small or
                // missing files still spreads over frames.
                budget -= std::min(budget, kLocalOpenCost);
            }
        }
        if (holes_ > 0) {
            std::erase(pending_, nullptr);
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                pending_[i]->driverSlot_ = i;
            }
            holes_ = 0;
        }
    }

    // Main thread: hands a transfer to the web thread, which starts it at once.
    void AttachTransfer(Transfer* transfer) {
        {
            std::lock_guard lock(mutex_);
            EnsureThread();
            transfer->state = Transfer::State::Starting;
            starting_.push_back(transfer);
        }
        ++networkRequests_;
        curl_multi_wakeup(multi_);
    }
    // Main thread: the transfer's request is done with it (delivered, or released while
    // unfinished). A running transfer is taken back from the web thread first; from then
    // on no callback runs for it.
    void DetachTransfer(Transfer* transfer) {
        --networkRequests_;
        std::unique_lock lock(mutex_);
        if (transfer->state == Transfer::State::Running && stopping_) {
            curl_multi_remove_handle(multi_, transfer->easy);  // the thread is gone
            transfer->state = Transfer::State::Removed;
        } else if (transfer->state == Transfer::State::Running) {
            cancelling_.push_back(transfer);
            curl_multi_wakeup(multi_);
            taken_.wait(lock, [&] { return transfer->state != Transfer::State::Running; });
        }
        std::erase(starting_, transfer);
        std::erase(cancelling_, transfer);
        std::erase(finished_, transfer);
    }
    // Web thread (in curl's callbacks): something the main thread shows changed.
    std::mutex& newsLock() { return mutex_; }

    CURLSH* share() const { return share_; }
    // Where the system keeps its hashed trust anchors (curl's built-in CA path).
    const std::string& systemCertFolder() const { return systemCertFolder_; }

  private:
    // Lives inside the frame service's function: when the application drops its services
    // (on reset) the guard goes with them and the next request registers again.
    struct ServiceGuard {
        ~ServiceGuard() { WebDriver::Instance().serviceRegistered_ = false; }
    };

    // The frame loop advances the requests from the first one on.
    void EnsureFrameService() {
        if (serviceRegistered_) {
            return;
        }
        serviceRegistered_ = true;
        auto guard = std::make_shared<ServiceGuard>();
        Application::Instance().AddFrameService([guard] { WebDriver::Instance().Poll(); },
                                                FramePhase::Services);
    }

    // Lock held. The thread starts with the first transfer, so a process that never goes
    // on the network runs none.
    void EnsureThread() {
        if (thread_.joinable()) {
            return;
        }
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "web");
            Serve();
        });
        // Registered after the TLS library's own exit handler, so it runs first: the thread
        // is out of curl before the library is torn down.
        std::atexit([] { WebDriver::Instance().StopThread(); });
    }

    void StopThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
    }

    // The web thread: starts what was handed over, takes back what was released, moves
    // every transfer as far as its sockets allow, hands finished ones over, then sleeps
    // until a socket or the main thread wakes it (or curl's next timer is due).
    void Serve() {
        int running = 0;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            for (Transfer* transfer : starting_) {
                curl_multi_add_handle(multi_, transfer->easy);
                transfer->state = Transfer::State::Running;
                ++running;
            }
            starting_.clear();
            if (!cancelling_.empty()) {
                for (Transfer* transfer : cancelling_) {
                    if (transfer->state == Transfer::State::Running) {
                        curl_multi_remove_handle(multi_, transfer->easy);
                        transfer->state = Transfer::State::Removed;
                        --running;
                    }
                }
                cancelling_.clear();
                taken_.notify_all();
            }
            lock.unlock();
            if (running > 0) {
                int active = 0;
                curl_multi_perform(multi_, &active);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                    if (message->msg != CURLMSG_DONE) {
                        continue;
                    }
                    void* owner = nullptr;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
                    auto* transfer = static_cast<Transfer*>(owner);
                    curl_multi_remove_handle(multi_, transfer->easy);
                    --running;
                    transfer->OnEnd(message->data.result);
                    transfer->HandleBody(message->data.result);
                    std::lock_guard done(mutex_);
                    transfer->result = message->data.result;
                    transfer->state = Transfer::State::Finished;
                    finished_.push_back(transfer);
                    taken_.notify_all();  // a release may be waiting for it
                }
            }
            curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
            lock.lock();
        }
    }

    static constexpr std::size_t kLocalChunk = 1 << 20;
    static constexpr std::size_t kLocalBytesPerFrame = 8 << 20;
    static constexpr std::size_t kLocalOpenCost = 16 << 10;
    // The longest the web thread sleeps; it is woken for any work sooner.
    static constexpr int kIdleWaitMs = 1000;
    static constexpr long kIdleConnections = 128;

    WebDriver() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        // Idle connections are kept for a whole wave of requests. By default curl keeps
        // four per transfer it holds, so as a wave of transfers finishes and leaves, the
        // connections it used are closed and the next wave opens (and handshakes) them
        // again.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kIdleConnections);
        // TLS sessions are shared by every request, so a new connection to a server this
        // process already spoke to resumes its session instead of a full handshake (no
        // certificate chain to send, parse and check again). Handles are set up and
        // released on the main thread and run on the web thread: the share is locked.
        share_ = curl_share_init();
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(
            share_, CURLSHOPT_LOCKFUNC,
            +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                static_cast<std::mutex*>(user)[data].lock();
            });
        curl_share_setopt(
            share_, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
                static_cast<std::mutex*>(user)[data].unlock();
            });
        curl_share_setopt(share_, CURLSHOPT_USERDATA, shareLocks_);

        if (CURL* probe = curl_easy_init()) {
            char* folder = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK &&
                folder != nullptr) {
                systemCertFolder_ = folder;
            }
            curl_easy_cleanup(probe);
        }
    }

    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    std::string systemCertFolder_;
    std::mutex shareLocks_[CURL_LOCK_DATA_LAST];
    bool serviceRegistered_ = false;
    // Main thread: requests in the order they were added (a removed request leaves a null
    // hole until the next poll), and how many of them are network transfers.
    std::vector<WebRequest*> pending_;
    std::size_t holes_ = 0;
    std::size_t networkRequests_ = 0;

    // Between the threads, under the lock.
    std::mutex mutex_;
    std::condition_variable taken_;  // a running transfer was taken back or finished
    std::vector<Transfer*> starting_;
    std::vector<Transfer*> cancelling_;
    std::vector<Transfer*> finished_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace {

// The scheme of a URL, lower-cased ("" when it has none).
std::string SchemeOf(std::string_view url) {
    std::size_t colon = url.find("://");
    std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

// The first byte position of a "Content-Range: bytes FIRST-LAST/LENGTH" value.
std::optional<std::uint64_t> RangeStart(std::string_view value) {
    if (!value.starts_with("bytes ")) {
        return std::nullopt;
    }
    std::uint64_t first = 0;
    std::size_t i = 6;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        first = first * 10 + static_cast<std::uint64_t>(value[i] - '0');
    }
    if (i == 6 || i >= value.size() || value[i] != '-') {
        return std::nullopt;
    }
    return first;
}

// Web thread, while curl sets up a TLS connection: the system's hashed certificate folder
// joins the verification store (once; adding it again finds the same folder).
CURLcode AddCertFolder(CURL*, void* context, void* folder) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (lookup == nullptr ||
        X509_LOOKUP_add_dir(lookup, static_cast<const char*>(folder), X509_FILETYPE_PEM) != 1) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

bool IsHttpUrl(std::string_view url) {
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    };
    std::string head = lower(url.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

WebRequest::WebRequest(Private) {}

WebRequest::~WebRequest() {
    if (!done_) {
        WebDriver::Instance().Remove(this);
    }
    if (transfer_) {
        WebDriver::Instance().DetachTransfer(transfer_.get());
    }
    if (local_ && local_->file != nullptr) {
        local_->file->cancelled = true;
    }
}

std::shared_ptr<WebRequest> WebRequest::GetVia(std::string url, std::string address,
                                               WebHeaders headers) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    // Any host and port of the URL goes to the address (and its port, when it names one).
    request->connectTo_ = "::" + address;
    request->Start(std::move(headers));
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Download(std::string url, std::string path,
                                                 BodyObserver observer) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    request->sink_ = std::make_unique<FileSink>(fs::Resolve(path), std::move(observer));
    struct stat info {};
    if (::stat(request->sink_->file.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        request->sink_->resumeFrom = static_cast<std::uint64_t>(info.st_size);
    }
    request->Start({});
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, WebHeaders headers) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    request->Start(std::move(headers));
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, WebHeaders headers,
                                            std::shared_ptr<WebBodyHandler> handler) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    request->handler_ = std::move(handler);
    request->Start(std::move(headers));
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body,
                                             WebHeaders headers) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    request->method_ = "POST";
    request->requestBody_ = std::move(body);
    request->Start(std::move(headers));
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WebForm& form) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    request->method_ = "POST";
    request->Start({}, &form);
    return request;
}

std::shared_ptr<WebRequest> WebRequest::GetCached(std::string url, std::uint32_t version) {
    auto request = std::make_shared<WebRequest>(Private{});
    request->url_ = std::move(url);
    if (std::optional<std::string> cached = DownloadCache::Find(request->url_, version)) {
        WebDriver::Instance().Add(request.get());
        request->StartLocal(*cached);
        return request;
    }
    request->cacheVersion_ = version;
    request->Start({});
    return request;
}

void WebRequest::Poll() {
    WebDriver::Instance().Poll();
}

std::size_t WebRequest::InFlightCount() {
    return WebDriver::Instance().PendingCount();
}

float WebRequest::progress() const {
    if (done_) {
        return 1.0f;
    }
    if (expected_ == 0) {
        return 0.0f;
    }
    return static_cast<float>(std::min(received_, expected_)) / static_cast<float>(expected_);
}

std::span<const std::uint8_t> WebRequest::bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()};
}

void WebRequest::Start(WebHeaders headers, const WebForm* form) {
    WebDriver& driver = WebDriver::Instance();
    driver.Add(this);
    if (sink_ && !IsHttpUrl(url_)) {
        StartLocal({}, "a download needs an http or https URL: " + url_);
        return;
    }
    if (std::optional<LocalTarget> target = LocalTargetOf(url_)) {
        StartLocal(target->path, target->error);
        return;
    }
    if (!IsHttpUrl(url_)) {
        StartLocal({}, "unsupported URL: " + url_);
        return;
    }

    transfer_ = std::make_unique<Transfer>();
    transfer_->owner = this;
    transfer_->sink = sink_.get();
    transfer_->handler = handler_.get();
    transfer_->bodyLimit = Platform::Settings().webBodyLimit;
    // URLs are joined from listed names without escaping; spaces and non-ASCII bytes are
    // escaped here, as every web client does, instead of failing the request.
    transfer_->url = curl_url();
    if (curl_url_set(transfer_->url, CURLUPART_URL, url_.c_str(),
                     CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK) {
        transfer_.reset();
        StartLocal({}, "malformed URL: " + url_);
        return;
    }
    CURL* easy = curl_easy_init();
    transfer_->easy = easy;
    curl_easy_setopt(easy, CURLOPT_CURLU, transfer_->url);
    curl_easy_setopt(easy, CURLOPT_SHARE, driver.share());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer_.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer_->errorText);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may not take an https request onto an unauthenticated channel.
    const bool secure = url_.size() >= 6 && (url_[4] == 's' || url_[4] == 'S');
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const PlatformSettings& settings = Platform::Settings();
    const std::string& caFile = settings.caFile;
    if (!caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    }
    // The system's hashed certificate folder is looked up through the verification store
    // itself rather than given to curl as its CA path: with a CA path curl loads the CA
    // file again for every connection, without one it keeps the loaded store for every
    // connection that uses the same file.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    if (!driver.systemCertFolder().empty()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddCertFolder);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, driver.systemCertFolder().c_str());
    }

    if (!connectTo_.empty()) {
        transfer_->connectTo = curl_slist_append(nullptr, connectTo_.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer_->connectTo);
    }

    // curl's callbacks run on the web thread and see only the transfer.
    Transfer* const transfer = transfer_.get();
    if (sink_) {
        transfer->offset = sink_->resumeFrom;
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
                return static_cast<Transfer*>(user)->OnFileBody(data, size * count);
            });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        if (sink_->resumeFrom > 0) {
            const std::string range = std::to_string(sink_->resumeFrom) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // curl copies it
        }
    } else {
        // Bodies kept in memory are bounded: an announced length over the limit fails at
        // once, a body without one when it grows past it.
        curl_easy_setopt(
            easy, CURLOPT_MAXFILESIZE_LARGE,
            static_cast<curl_off_t>(std::min<std::uint64_t>(settings.webBodyLimit, INT64_MAX)));
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
                const size_t bytes = size * count;
                return static_cast<Transfer*>(user)->AppendBody(data, bytes) ? bytes : 0;
            });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
    }
    // A transfer that stops moving fails (less than a byte a second for the stall time).
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, settings.webStallSeconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings.webStallSeconds);
    curl_easy_setopt(
        easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            static_cast<Transfer*>(user)->OnHeaderLine(std::string_view(data, size * count));
            return size * count;
        });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        easy, CURLOPT_XFERINFOFUNCTION,
        +[](void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
            auto* self = static_cast<Transfer*>(user);
            self->expected.store(total > 0 ? self->offset + static_cast<std::uint64_t>(total) : 0,
                                 std::memory_order_relaxed);
            self->received.store(self->offset + (now > 0 ? static_cast<std::uint64_t>(now) : 0),
                                 std::memory_order_relaxed);
            return 0;
        });
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer);

    if (form != nullptr) {
        transfer_->mime = curl_mime_init(easy);
        for (const WebForm::Field& field : form->fields()) {
            curl_mimepart* part = curl_mime_addpart(transfer_->mime);
            curl_mime_name(part, field.fieldName.c_str());
            curl_mime_data(part, field.data.data(), field.data.size());
            curl_mime_filename(part, field.fileName.c_str());
            curl_mime_type(part, field.mimeType.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer_->mime);
    } else if (method_ == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, requestBody_.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(requestBody_.size()));
    }
    if (method_ == "POST") {
        // Send the body at once instead of waiting for "100 Continue".
        transfer_->headers = curl_slist_append(transfer_->headers, "Expect:");
    }
    for (const auto& [name, value] : headers) {
        std::string line = name + ": " + value;
        if (value.empty()) {
            line = name + ";";  // curl's form for a header with an empty value
        }
        transfer_->headers = curl_slist_append(transfer_->headers, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer_->headers);
    driver.AttachTransfer(transfer);
}

void WebRequest::StartLocal(std::string path, std::string failure) {
    local_ = std::make_unique<LocalRead>();
    local_->failure = std::move(failure);
    if (local_->failure.empty()) {
        auto file = std::make_shared<detail::LocalFile>();
        file->path = std::move(path);
        file->limit = Platform::Settings().webBodyLimit;
        file->handler = handler_;
        local_->file = file;
        detail::LocalReader::Submit(std::move(file));
    }
}

// Takes over up to `budget` more bytes of what the reader read, waiting for the reader
// when it is not that far yet, so a read ends on the same poll in every run: the one
// whose budget reaches past the file's last byte.
void WebRequest::StepLocal(std::size_t budget) {
    LocalRead& read = *local_;
    if (read.file == nullptr) {
        Finish(read.failure, true);
        return;
    }
    detail::LocalFile& file = *read.file;
    const std::uint64_t upTo = received_ + budget;
    detail::LocalReader::WaitPast(file, upTo);
    if (!file.done.load() || file.read.load() > upTo) {
        expected_ = file.size.load();
        received_ = upTo;  // more next frame
        return;
    }
    if (!file.error.empty()) {
        Finish(std::move(file.error), true);
        return;
    }
    body_ = std::move(file.data);
    received_ = expected_ = body_.size();
    Finish({}, false);
}

void WebRequest::Transfer::OnHeaderLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim answer) replaces the last.
        answerHeaders.clear();
        statusReason.clear();
        std::size_t code = line.find(' ');
        std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (reason != std::string_view::npos) {
            statusReason = std::string(line.substr(reason + 1));
        }
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        auto [it, inserted] = answerHeaders.try_emplace(name, value);
        if (!inserted) {
            it->second += ", ";
            it->second += value;
        }
        return;
    } else if (!line.empty()) {
        return;
    }
    // A response began (no headers yet) or its headers are complete: show them.
    std::lock_guard lock(WebDriver::Instance().newsLock());
    shownHeaders = answerHeaders;
    headersChanged = true;
}

bool WebRequest::Transfer::AppendBody(const char* data, std::size_t size) {
    if (size > bodyLimit - bodySize) {
        bodyTooLarge = true;
        return false;  // ends the transfer
    }
    bodySize += size;
    if (handler != nullptr) {
        heldBody.append(data, size);
        return true;
    }
    std::lock_guard lock(WebDriver::Instance().newsLock());
    bodyNews.append(data, size);
    return true;
}

std::size_t WebRequest::Transfer::OnFileBody(const char* data, std::size_t size) {
    FileSink& out = *sink;
    if (!out.decided) {
        out.decided = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 300) {
            out.toMemory = true;
        } else if (code == 206) {
            auto range = answerHeaders.find("Content-Range");
            if (out.resumeFrom == 0 || range == answerHeaders.end() ||
                RangeStart(range->second) != out.resumeFrom) {
                out.failure = "the range answer does not continue " + out.file.path();
                out.file.Open(0);  // the next attempt starts over
                return 0;
            }
            out.file.Open(out.resumeFrom);
        } else {
            // The server sent the whole body: the file starts over.
            offset = 0;
            out.file.Open(0);
        }
    }
    if (out.toMemory) {
        return AppendBody(data, size) ? size : 0;
    }
    if (out.file.failed()) {
        return 0;  // the file cannot take the body: curl stops here
    }
    out.file.Write(data, size);
    return size;
}

// The transfer ended: a download's file gets its last operations queued, so the writer
// closes it while the main thread has not yet asked.
void WebRequest::Transfer::OnEnd(int curlCode) {
    if (sink == nullptr) {
        return;
    }
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (curlCode == CURLE_OK && !sink->decided && code < 300 && code != 206) {
        sink->file.Open(0);  // an empty body still makes an (empty) file
    } else if (code == 416 && sink->resumeFrom > 0) {
        sink->file.Open(0);  // what is there does not fit the server's file
    }
    sink->Close();
}

// The transfer ended: a complete body goes to the handler, then to the main thread.
void WebRequest::Transfer::HandleBody(int curlCode) {
    if (handler == nullptr) {
        return;
    }
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (curlCode == CURLE_OK && code < 400) {
        detail::HandBody(*handler, heldBody, owner->url_);
    }
    // Nothing of a held body was published before, so it goes over whole.
    std::lock_guard lock(WebDriver::Instance().newsLock());
    bodyNews.swap(heldBody);
    heldBody = std::string();
}

// Main thread, driver's lock held: what the web thread published since the last poll.
void WebRequest::TakeTransferNews() {
    Transfer& t = *transfer_;
    expected_ = t.expected.load(std::memory_order_relaxed);
    received_ = t.received.load(std::memory_order_relaxed);
    if (t.headersChanged) {
        t.headersChanged = false;
        responseHeaders_.swap(t.shownHeaders);
    }
    if (!t.bodyNews.empty()) {
        if (body_.empty()) {
            body_.swap(t.bodyNews);
        } else {
            body_.append(t.bodyNews);
            t.bodyNews.clear();
        }
    }
}

// Main thread: the web thread handed the finished transfer over, so all of it is ours.
void WebRequest::CompleteTransfer() {
    Transfer& t = *transfer_;
    const int curlCode = t.result;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &statusCode_);
    responseHeaders_ = std::move(t.answerHeaders);
    std::string error;
    const bool failed = curlCode != CURLE_OK;
    if (sink_) {
        sink_->Settle();
    }
    if (sink_ && !sink_->failure.empty()) {
        error = sink_->failure;  // the file could not take the body (curl stopped there)
    } else if (failed) {
        error = t.errorText[0] != '\0'
                    ? std::string(t.errorText)
                    : std::string(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
        error = DescribeFailure(curlCode, std::move(error));
    } else if (statusCode_ >= 400) {
        error = std::to_string(statusCode_) +
                (t.statusReason.empty() ? std::string(" HTTP error") : " " + t.statusReason);
    }
    // The transfer's resources go at once; the response stays with the request.
    WebDriver::Instance().DetachTransfer(transfer_.get());
    transfer_.reset();
    if (error.empty() && cacheVersion_) {
        DownloadCache::Store(url_, *cacheVersion_, body_);
    }
    Finish(std::move(error), failed);
}

std::string WebRequest::DescribeFailure(int curlCode, std::string curlText) const {
    const std::uint64_t limit = Platform::Settings().webBodyLimit;
    switch (curlCode) {
        case CURLE_FILESIZE_EXCEEDED:
            return "the answer is " + detail::LimitText(limit);
        case CURLE_WRITE_ERROR:
            return transfer_->bodyTooLarge ? "the answer is " + detail::LimitText(limit) : curlText;
        case CURLE_OPERATION_TIMEDOUT:
            return "stalled: " + curlText;
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // The request's own scheme was checked when it was made. Where the transfer
            // ended up on another scheme, a redirect was refused (plain http after https,
            // say); otherwise the server's answer is not one this client speaks (an
            // HTTP/0.9 or unknown-version answer).
            char* at = nullptr;
            curl_easy_getinfo(transfer_->easy, CURLINFO_EFFECTIVE_URL, &at);
            const std::string landed = at != nullptr ? at : "";
            const std::string scheme = SchemeOf(landed);
            const bool secure = SchemeOf(url_) == "https";
            long redirects = 0;
            curl_easy_getinfo(transfer_->easy, CURLINFO_REDIRECT_COUNT, &redirects);
            if (redirects > 0 && (scheme != "https" && (secure || scheme != "http"))) {
                return "redirect refused: the answer redirects to " + landed +
                       ", which this request may not follow";
            }
            return "unsupported answer from the server: " + curlText;
        }
        default:
            return curlText;
    }
}

void WebRequest::Finish(std::string error, bool dropBody) {
    if (sink_) {
        sink_->Settle();
    }
    if (local_) {
        local_->file.reset();
    }
    error_ = std::move(error);
    // A transfer that broke off leaves no partial body behind; an HTTP error keeps the
    // server's answer.
    if (dropBody) {
        body_.clear();
    }
    done_ = true;
    WebDriver::Instance().Remove(this);
}

}  // namespace engine
