/*
 * Runs engine::WebRequest end to end against two local child processes, a Python echo server over
 * plain HTTP and nginx over TLS, and checks what a caller sees: error, text, status, headers,
 * progress and files on disk. The fixture starts both servers once and keeps their ports and
 * scratch folder in static members, then resets the platform settings before every test. A test
 * starts requests, drives them with WebRequest::Poll on its own thread until they are done, and
 * then reads the results. Transfers advance between polls, so body observers run apart from the
 * polling thread, while a request's visible state changes only on a poll.
 */
#include "engine/web/WebRequest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Platform.h"
#include "engine/web/DownloadCache.h"
#include "support/LoopbackServers.h"

namespace {

namespace fs = std::filesystem;
using engine::WebRequest;
using namespace std::chrono_literals;

// Two servers shared by the suite: the echo server (plain HTTP, Python) and nginx with
// two HTTPS ports, one whose certificate the test CA signed and one signed by a CA the
// client does not know.
class WebRequestTest : public ::testing::Test {
  protected:
    // The order matters: nginx reads the certificates and its configuration at startup, and that
    // configuration contains all three ports, so these must exist before the nginx child is
    // created.
    static void SetUpTestSuite() {
        // Per process: ctest runs test cases side by side.
        root_ = fs::path(CORVANE_TEST_TMP) / ("web-requests-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "www");
        // The configuration puts nginx's temp folders one level below this one, and nginx creates
        // just that last level itself.
        fs::create_directories(root_ / "tmp");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // nginx can serve it. Its 14 bytes are the Content-Length that the tests expect.
        std::ofstream(root_ / "www" / "hello.txt") << "hello over tls";
        std::ofstream(root_ / "www" / "pattern.bin", std::ios::binary) << Pattern(300000);

        ASSERT_TRUE(MakeCertificates());

        echoPort_ = testsupport::FreePort();
        echo_ = std::make_unique<testsupport::Child>(
            std::vector<std::string>{
                "python3", std::string(CORVANE_SOURCE_DIR) + "/tests/support/echo_server.py",
                std::to_string(echoPort_)},
            (root_ / "echo.log").string());
        // Starting the process does not mean that it listens yet; without this wait the first
        // requests could be refused.
        ASSERT_TRUE(testsupport::WaitForPort(echoPort_, 10s)) << "echo server did not start";

        trustedPort_ = testsupport::FreePort();
        untrustedPort_ = testsupport::FreePort();
        WriteNginxConfig();
        // The -p prefix makes the relative paths in the configuration resolve below root_. With
        // "daemon off" nginx stays in the foreground, so the Child holds the server itself and not
        // a launcher that exits at once.
        nginx_ = std::make_unique<testsupport::Child>(
            std::vector<std::string>{"nginx", "-p", root_.string() + "/", "-c", "nginx.conf", "-g",
                                     "daemon off;"},
            (root_ / "nginx.log").string());
        ASSERT_TRUE(testsupport::WaitForPort(trustedPort_, 10s)) << "nginx did not start";
        ASSERT_TRUE(testsupport::WaitForPort(untrustedPort_, 10s));
    }

    // The servers go first because their logs and temp files live in root_. The settings are reset
    // so that later suites do not inherit a CA path that has been deleted.
    static void TearDownTestSuite() {
        nginx_.reset();
        echo_.reset();
        engine::Platform::Settings() = engine::PlatformSettings{};
        fs::remove_all(root_);
    }

    // Tests change settings such as webBodyLimit, webStallSeconds and caFile without restoring
    // them; this reset keeps one test's values out of the next.
    void SetUp() override {
        engine::Platform::Settings() = engine::PlatformSettings{};
        engine::Platform::Settings().persistentDir = (root_ / "persistent").string();
        engine::Platform::Settings().caFile = CaFile();
    }

    static std::string CaFile() { return (root_ / "ca.pem").string(); }
    // Uses the numeric loopback address, which the trusted server certificate covers. It does not
    // cover the name localhost, and the refusal test depends on that difference.
    static std::string Https(int port, const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    static std::string Echo(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(echoPort_) + path;
    }

    // The echo server's byte pattern: byte i is i % 251.
    static std::string Pattern(std::size_t size) {
        // The period of 251 does not divide the usual block sizes, so misplaced blocks show up.
        // Data shifted by 16384 bytes, for example, is off by 16384 % 251 = 69 in the pattern and
        // compares unequal.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i % 251);
        }
        return bytes;
    }

    // Polls until the request is done and hands it back, so that a check can be chained to the
    // call. On a timeout it records a failure but still returns the unfinished request.
    static std::shared_ptr<WebRequest> Finished(std::shared_ptr<WebRequest> request) {
        EXPECT_TRUE(testsupport::PollUntilDone(*request)) << request->url();
        return request;
    }

  private:
    // Each CA must exist before it signs, and && stops at the first failure. "server" is signed by
    // the CA whose file the client is given, "rogue" by one the client never receives.
    static bool MakeCertificates() {
        const std::string dir = root_.string();
        return testsupport::MakeTestCa(dir, "ca") && testsupport::MakeTestCa(dir, "other-ca") &&
               testsupport::MakeTestServerCertificate(dir, "server", "ca") &&
               testsupport::MakeTestServerCertificate(dir, "rogue", "other-ca");
    }

    static void WriteNginxConfig() {
        std::ofstream conf(root_ / "nginx.conf");
        if (::geteuid() == 0) {
            conf << "user root;\n";  // the scratch folders may be private to root
        }
        // The access log holds nothing but the connection number of each request, which the
        // connection reuse test counts. The temp paths point into the scratch folder so that nginx
        // does not depend on its built-in locations. /downgrade sends an HTTPS client to the plain
        // HTTP echo server.
        conf << "worker_processes 1;\n"
                "pid nginx.pid;\n"
                "error_log stderr;\n"
                "events { worker_connections 256; }\n"
                "http {\n"
                "  log_format connection '$connection';\n"
                "  access_log connections.log connection;\n"
                "  client_body_temp_path tmp/body;\n"
                "  proxy_temp_path tmp/proxy;\n"
                "  fastcgi_temp_path tmp/fastcgi;\n"
                "  uwsgi_temp_path tmp/uwsgi;\n"
                "  scgi_temp_path tmp/scgi;\n"
                "  server {\n"
                "    listen 127.0.0.1:"
             << trustedPort_
             << " ssl;\n"
                "    ssl_certificate server.pem;\n"
                "    ssl_certificate_key server.key;\n"
                "    root www;\n"
                "    location = /downgrade { return 302 "
             << Echo("/text")
             << "; }\n"
                "  }\n"
                "  server {\n"
                "    listen 127.0.0.1:"
             << untrustedPort_
             << " ssl;\n"
                "    ssl_certificate rogue.pem;\n"
                "    ssl_certificate_key rogue.key;\n"
                "    root www;\n"
                "  }\n"
                "}\n";
    }

  protected:
    // Set once by SetUpTestSuite and only read by the tests. They are protected because TEST_F
    // derives a class from the fixture for each test.
    static inline fs::path root_;
    static inline int echoPort_ = 0;
    static inline int trustedPort_ = 0;
    static inline int untrustedPort_ = 0;
    static inline std::unique_ptr<testsupport::Child> echo_;
    static inline std::unique_ptr<testsupport::Child> nginx_;
};

TEST_F(WebRequestTest, HttpsIsAcceptedWithTheCaFile) {
    auto request = Finished(WebRequest::Get(Https(trustedPort_, "/hello.txt")));
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->text(), "hello over tls");
    EXPECT_EQ(request->bytes().size(), request->text().size());
    EXPECT_EQ(request->statusCode(), 200);
    EXPECT_EQ(request->progress(), 1.0f);
    // Header names are looked up without regard to case.
    ASSERT_EQ(request->responseHeaders().count("content-length"), 1u);
    // The ASSERT above guards this line: at() throws when the key is missing.
    EXPECT_EQ(request->responseHeaders().at("Content-Length"), "14");
}

TEST_F(WebRequestTest, HttpsIsRefusedWhenTheServerIsNotTrusted) {
    const std::string trusted = Https(trustedPort_, "/hello.txt");
    struct Case {
        const char* what;
        std::string caFile;
        std::string url;
    };
    // Each case breaks one condition of trust: no CA file at all, a signer the client does not
    // know, and a good certificate reached under a name it does not list.
    const std::vector<Case> cases = {
        {"system trust store only", "", trusted},
        {"certificate from another CA", CaFile(), Https(untrustedPort_, "/hello.txt")},
        {"name not in the certificate", CaFile(),
         "https://localhost:" + std::to_string(trustedPort_) + "/hello.txt"},
    };
    for (const Case& c : cases) {
        // The settings are shared by the whole process, so each request is finished before the
        // next case changes them.
        engine::Platform::Settings().caFile = c.caFile;
        auto request = Finished(WebRequest::Get(c.url));
        EXPECT_NE(request->error(), "") << c.what;
        EXPECT_EQ(request->text(), "") << c.what;
    }
    // Trust comes back with the CA file: no verdict was cached across settings.
    engine::Platform::Settings().caFile = CaFile();
    EXPECT_EQ(Finished(WebRequest::Get(trusted))->error(), "");
}

TEST_F(WebRequestTest, HttpErrorStatusIsAnError) {
    auto missing = Finished(WebRequest::Get(Https(trustedPort_, "/no-such-file")));
    EXPECT_EQ(missing->error(), "404 Not Found");
    EXPECT_EQ(missing->statusCode(), 404);

    auto failing = Finished(WebRequest::Get(Echo("/status/500")));
    EXPECT_EQ(failing->error(), "500 Internal Server Error");
    EXPECT_EQ(failing->text(), "status body");  // the server's answer is kept
}

// A network answer reaches a body handler whole, on the web thread, only when it
// succeeded; an error answer keeps its body for the request alone.
TEST_F(WebRequestTest, BodyHandlersSeeSuccessfulAnswersOnly) {
    // OnBody counts its calls, so a body delivered in several pieces would fail the check for
    // exactly one call. The fields have no lock; the test reads them after the request is done.
    struct Recorder : engine::WebBodyHandler {
        void OnBody(std::span<const std::uint8_t> body) override {
            seen.assign(body.begin(), body.end());
            ++calls;
        }
        std::string seen;
        int calls = 0;
    };
    // The last case fails in the TLS handshake, before there is an HTTP answer, while the two
    // before it receive a complete answer with an error status.
    const struct {
        std::string url;
        bool called;
    } cases[] = {
        {Https(trustedPort_, "/pattern.bin"), true},
        {Https(trustedPort_, "/no-such-file"), false},
        {Echo("/status/500"), false},
        {Https(untrustedPort_, "/hello.txt"), false},
    };
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        auto request = Finished(WebRequest::Get(c.url, {}, recorder));
        EXPECT_EQ(recorder->calls, c.called ? 1 : 0) << c.url;
        if (c.called) {
            EXPECT_EQ(request->error(), "");
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 300000-byte strings
            // on a failure.
            EXPECT_TRUE(recorder->seen == Pattern(300000));
            EXPECT_TRUE(request->text() == Pattern(300000));
        }
    }
    EXPECT_EQ(
        Finished(WebRequest::Get(Echo("/status/500"), {}, std::make_shared<Recorder>()))->text(),
        "status body");
}

TEST_F(WebRequestTest, HttpsRedirectMayNotLeaveTheAuthenticatedChannel) {
    auto request = Finished(WebRequest::Get(Https(trustedPort_, "/downgrade")));
    EXPECT_TRUE(request->error().starts_with("redirect refused: ")) << request->error();
    // The redirect target would have answered "hello", so an empty text shows that nothing was
    // taken from the plain HTTP side.
    EXPECT_EQ(request->text(), "");
}

TEST_F(WebRequestTest, AnswersOutsideTheProtocolSayWhatHappened) {
    struct Case {
        std::string url;
        const char* expected;  // how the error starts
        const char* detail;    // and a part of it
    };
    const Case cases[] = {
        {Echo("/raw/http09"), "unsupported answer from the server: ", "HTTP/0.9"},
        {Echo("/raw/version"), "unsupported answer from the server: ", "version"},
        // A followed redirect that then meets a bad answer is not a refused redirect.
        {Echo("/redirect?to=/raw/http09"), "unsupported answer from the server: ", "HTTP/0.9"},
        {Echo("/redirect?to=ftp://127.0.0.1/x"), "redirect refused: ", "ftp://127.0.0.1/x"},
    };
    for (const Case& c : cases) {
        auto request = Finished(WebRequest::Get(c.url));
        // The prefix tells the kinds of failure apart, and the detail must name the particular
        // cause, such as the redirect target that was refused.
        EXPECT_TRUE(request->error().starts_with(c.expected)) << c.url << ": " << request->error();
        EXPECT_NE(request->error().find(c.detail), std::string::npos) << request->error();
        EXPECT_EQ(request->text(), "") << c.url;
    }
}

TEST_F(WebRequestTest, BodiesKeptInMemoryHaveACeiling) {
    engine::Platform::Settings().webBodyLimit = 100000;
    // Announced too long: refused at once. Without a length: refused once past the limit.
    for (const std::string& url : {Echo("/bytes?n=200000"), Echo("/endless")}) {
        auto request = Finished(WebRequest::Get(url));
        EXPECT_EQ(request->error(), "the answer is larger than the limit of 100000 bytes") << url;
        EXPECT_EQ(request->text(), "") << url;
    }
    // The limit is inclusive: a body of exactly 100000 bytes is still accepted.
    auto fits = Finished(WebRequest::Get(Echo("/bytes?n=100000")));
    EXPECT_EQ(fits->error(), "");
    EXPECT_EQ(fits->bytes().size(), 100000u);
}

TEST_F(WebRequestTest, AStalledTransferFails) {
    engine::Platform::Settings().webStallSeconds = 1;
    // A few bytes, then a pause far longer than the stall time.
    auto request = Finished(WebRequest::Get(Echo("/bytes?n=100&chunk=1&delay=60")));
    EXPECT_TRUE(request->error().starts_with("stalled: ")) << request->error();
    // Bytes that came in before the stall are not offered as text, so a caller cannot take a
    // partial body for a whole one.
    EXPECT_EQ(request->text(), "");
}

TEST_F(WebRequestTest, PostSendsBodyAndHeaders) {
    // The body mixes multi-byte UTF-8 with an embedded zero byte, so it arrives whole only if it
    // is sent by length and not as a C string.
    const std::string body = std::string("{\"name\":\"玩家\",\"zero\":\"") + '\0' + "\"}";
    auto request = Finished(WebRequest::Post(
        Echo("/login?x=1"), body,
        {{"Content-Type", "application/json"}, {"X-Token", "abc123"}, {"Host", "game.example"}}));
    ASSERT_EQ(request->error(), "");
    auto seen = nlohmann::json::parse(request->text());
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/login?x=1");
    EXPECT_EQ(seen["headers"]["content-type"], "application/json");
    EXPECT_EQ(seen["headers"]["x-token"], "abc123");
    // A Host header given by the caller replaces the one that would follow from the URL.
    EXPECT_EQ(seen["headers"]["host"], "game.example");
    // With an Expect header the client could hold the body back until the server sends an interim
    // 100 answer.
    EXPECT_EQ(seen["headers"].count("expect"), 0u);
    std::string hex;
    // The loop variable must be unsigned: where char is signed, the UTF-8 bytes would be negative
    // and index outside kHex. The first byte, '{' or 0x7b, gives 7 and 11, hence "7b".
    for (unsigned char c : body) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    EXPECT_EQ(seen["body_hex"], hex);
}

TEST_F(WebRequestTest, UnescapedUrlsAreEscapedOnTheWire) {
    // Listed names are joined to the base URL as they stand.
    auto request = Finished(WebRequest::Post(Echo("/patch_android/ui/main menu/资源.kelbund"), ""));
    ASSERT_EQ(request->error(), "");
    // The space becomes %20 and each UTF-8 byte of the two Chinese characters becomes a lower-case
    // escape, while the slashes stay as path separators.
    EXPECT_EQ(nlohmann::json::parse(request->text())["path"],
              "/patch_android/ui/main%20menu/%e8%b5%84%e6%ba%90.kelbund");
    // The bracket of the IPv6 host is never closed. A URL that cannot be parsed is reported
    // through error() like any other failure, so callers need no separate path for it.
    EXPECT_TRUE(Finished(WebRequest::Get("http://[::1"))->error().starts_with("malformed URL"));
}

TEST_F(WebRequestTest, MultipartFormCarriesTheBinaryField) {
    // The zero bytes sit in front of "end", so a field cut at the first zero would lose its tail
    // and fail the comparison.
    const std::string picture =
        std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, '\0') + "end";
    engine::WebForm form;
    form.AddBinaryData("fileUpload", picture, "test.jpg", "image/jpg");
    auto request = Finished(WebRequest::Post(Echo("/upload"), form));
    ASSERT_EQ(request->error(), "");
    auto seen = nlohmann::json::parse(request->text());
    const std::string contentType = seen["headers"]["content-type"];
    EXPECT_TRUE(contentType.starts_with("multipart/form-data; boundary=")) << contentType;
    // The boundary is not known beforehand, so it is taken from the header, and the body must then
    // use the same one.
    const std::string boundary = contentType.substr(contentType.find('=') + 1);

    std::string hex = seen["body_hex"];
    std::string received;
    // Two hex digits make one byte, so "ffd8" turns into 0xff and 0xd8. The i + 1 bound keeps an
    // odd last digit from being read as a pair.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        received += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    // Checked byte for byte: the opening delimiter, the part headers, an empty line, the raw data,
    // and the closing delimiter with its two extra dashes.
    const std::string expected = "--" + boundary +
                                 "\r\n"
                                 "Content-Disposition: form-data; name=\"fileUpload\"; "
                                 "filename=\"test.jpg\"\r\n"
                                 "Content-Type: image/jpg\r\n\r\n" +
                                 picture + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(received, expected);
}

TEST_F(WebRequestTest, ClosedPortIsAFailingHost) {
    auto request = Finished(WebRequest::Get(
        "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/files.txt"));
    EXPECT_NE(request->error(), "");
    // Status 0 means that no HTTP answer arrived, which sets an unreachable host apart from a
    // server that answered with an error.
    EXPECT_EQ(request->statusCode(), 0);
    EXPECT_EQ(request->text(), "");
}

TEST_F(WebRequestTest, ProgressRisesToOne) {
    // 262144 bytes in chunks of 16384 make 16 steps, enough for the loop to catch values between
    // the start and the end.
    const int size = 256 * 1024;
    auto request =
        WebRequest::Get(Echo("/bytes?n=" + std::to_string(size) + "&chunk=16384&delay=0.01"));
    std::vector<float> seen;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls by hand instead of calling Finished, because progress has to be sampled after every
    // poll.
    while (!request->IsDone() && std::chrono::steady_clock::now() < deadline) {
        WebRequest::Poll();
        seen.push_back(request->progress());
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->bytes().size(), static_cast<std::size_t>(size));
    // 1000 % 251 is 247, which a signed char would hold as -9, hence the cast before comparing.
    EXPECT_EQ(static_cast<unsigned char>(request->text()[1000]), 1000 % 251);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(
        std::any_of(seen.begin(), seen.end(), [](float p) { return p > 0.1f && p < 0.9f; }));
    EXPECT_EQ(request->progress(), 1.0f);
}

TEST_F(WebRequestTest, ReleasingAnInFlightRequestCancelsIt) {
    // Compared with a baseline and not with zero, so the check is about the two requests made
    // here.
    const std::size_t before = WebRequest::InFlightCount();
    auto never = WebRequest::Get(Echo("/bytes?n=1000000&chunk=1000&delay=0.05"));
    never.reset();  // released before it ever ran
    auto started = WebRequest::Get(Echo("/bytes?n=1000000&chunk=1000&delay=0.05"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (started->progress() == 0.0f && std::chrono::steady_clock::now() < deadline) {
        WebRequest::Poll();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_GT(started->progress(), 0.0f);
    EXPECT_FALSE(started->IsDone());
    started.reset();
    // No poll comes between the release and this check, so the count must drop as soon as the last
    // reference goes.
    EXPECT_EQ(WebRequest::InFlightCount(), before);
    // These polls run after the requests are gone and must cope with whatever the cancelled
    // transfers left behind.
    for (int i = 0; i < 5; ++i) {
        WebRequest::Poll();
    }
    // The engine keeps working after the cancellations.
    EXPECT_EQ(Finished(WebRequest::Get(Echo("/text")))->text(), "hello");
}

TEST_F(WebRequestTest, ManyTransfersRunSideBySide) {
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 60; ++i) {
        requests.push_back(WebRequest::Get(Https(trustedPort_, "/hello.txt")));
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A single Poll serves all transfers, so the loop watches the shared count instead of waiting
    // for the requests one by one. If the deadline passes, the IsDone check below fails.
    while (WebRequest::InFlightCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        WebRequest::Poll();
        std::this_thread::sleep_for(1ms);
    }
    for (const auto& request : requests) {
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->error(), "");
        EXPECT_EQ(request->text(), "hello over tls");
    }
}

// What an observer of a download saw: the bytes in order, and whether each piece went
// right after the one before.
struct Seen {
    std::string bytes;
    bool contiguous = true;
    // UINT64_MAX stands for "nothing seen yet". The first piece replaces it with its offset, which
    // is not 0 when a download resumes.
    std::uint64_t first = UINT64_MAX;
};

// The returned observer holds its own reference to seen, so the record outlives a test variable
// that is reassigned. A piece must start at first plus the bytes so far: after 16384 bytes from
// offset 100000, the next one belongs at 116384. A gap clears contiguous for good, but the bytes
// are still appended.
WebRequest::BodyObserver Watch(const std::shared_ptr<Seen>& seen) {
    return [seen](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        if (seen->first == UINT64_MAX) {
            seen->first = offset;
        } else if (offset != seen->first + seen->bytes.size()) {
            seen->contiguous = false;
        }
        seen->bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(WebRequestTest, DownloadsSideBySideWriteTheirFilesAndShowEveryByte) {
    const fs::path dir = root_ / "downloads-side-by-side";
    fs::create_directories(dir);
    struct Running {
        std::size_t size;
        std::shared_ptr<Seen> seen;
        std::shared_ptr<WebRequest> request;
    };
    std::vector<Running> downloads;
    for (std::size_t i = 0; i < 12; ++i) {
        // The first download covers an empty body; the others grow from 38000 to 408000 bytes, so
        // two files that were swapped would not match.
        const std::size_t size = i == 0 ? 0 : 1000 + i * 37000;
        auto seen = std::make_shared<Seen>();
        downloads.push_back(
            {size, seen,
             WebRequest::Download(Echo("/bytes?n=" + std::to_string(size) + "&chunk=16384"),
                                  (dir / std::to_string(i)).string(), Watch(seen))});
    }
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        const Running& d = downloads[i];
        // Waiting for one download polls for all of them, so later ones may already be done when
        // their turn comes.
        Finished(d.request);
        EXPECT_EQ(d.request->error(), "") << i;
        // Once the request is done, the file and what the observer built are complete.
        EXPECT_EQ(Contents(dir / std::to_string(i)), Pattern(d.size)) << i;
        EXPECT_EQ(d.seen->bytes, Pattern(d.size)) << i;
        EXPECT_TRUE(d.seen->contiguous) << i;
        EXPECT_EQ(d.request->text(), "") << "a download's body is not kept in memory";
    }
}

TEST_F(WebRequestTest, DownloadsResumeFailAndCancelCleanly) {
    const fs::path dir = root_ / "downloads-edges";
    fs::create_directories(dir);
    const std::string whole = Pattern(300000);

    // A file holding the first bytes gets only the rest, appended where they belong.
    std::ofstream(dir / "resumed", std::ios::binary) << whole.substr(0, 100000);
    auto seen = std::make_shared<Seen>();
    auto resumed = Finished(WebRequest::Download(Https(trustedPort_, "/pattern.bin"),
                                                 (dir / "resumed").string(), Watch(seen)));
    EXPECT_EQ(resumed->error(), "");
    // 206 Partial Content shows that a range was requested; a plain 200 would have carried the
    // first 100000 bytes again. The offsets given to the observer count from the start of the
    // file, not of the answer.
    EXPECT_EQ(resumed->statusCode(), 206);
    EXPECT_EQ(seen->first, 100000u);
    EXPECT_EQ(seen->bytes, whole.substr(100000));
    EXPECT_EQ(Contents(dir / "resumed"), whole);

    // A file that cannot be written fails the request with the reason; the observer
    // never sees a byte.
    seen = std::make_shared<Seen>();
    // The parent folder does not exist, and the download does not create it for the caller.
    auto unwritable =
        Finished(WebRequest::Download(Https(trustedPort_, "/pattern.bin"),
                                      (dir / "no-such-folder" / "file").string(), Watch(seen)));
    EXPECT_TRUE(unwritable->error().starts_with("cannot write ")) << unwritable->error();
    EXPECT_EQ(seen->bytes, "");

    // Released while bytes are still coming: the transfer stops and what arrived stays
    // in the file for a later resume.
    seen = std::make_shared<Seen>();
    auto slow = WebRequest::Download(Echo("/bytes?n=1000000&chunk=1000&delay=0.05"),
                                     (dir / "released").string(), Watch(seen));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (slow->progress() == 0.0f && std::chrono::steady_clock::now() < deadline) {
        WebRequest::Poll();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(slow->IsDone());
    slow.reset();
    // The file is read right after the release, without another poll, so the writing must have
    // ended by the time reset() returns.
    const std::string kept = Contents(dir / "released");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_EQ(kept, Pattern(kept.size()));
    // File and observer must agree to the byte: nothing was written without being shown, and
    // nothing was shown without being written.
    EXPECT_EQ(seen->bytes, kept);
}

TEST_F(WebRequestTest, WavesOfRequestsReuseTheConnectionsOfTheWaveBefore) {
    // Each wave finishes completely before the next starts, as an update's downloads do
    // between two frames: the next wave finds the connections idle, not closed, however
    // few transfers are left running when the wave's connections fall idle.
    const fs::path log = root_ / "connections.log";
    // Reads the whole log again on every call, because nginx keeps appending to it while the test
    // waits.
    auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> seen;
        for (std::string line; std::getline(in, line);) {
            seen.push_back(line);
        }
        return seen;
    };
    // Other tests in the same process write to this log too, so only lines after this point count.
    const std::size_t before = lines().size();
    // Five waves of 51 make 255 log lines. With reuse they carry at most 51 different connection
    // numbers; with new connections for every wave there could be up to 255.
    const int wave = 51;
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::shared_ptr<WebRequest>> requests;
        for (int i = 0; i < wave; ++i) {
            requests.push_back(WebRequest::Get(Https(trustedPort_, "/pattern.bin")));
        }
        // One slower transfer elsewhere: the wave's own transfers finish before it does.
        requests.push_back(WebRequest::Get(Echo("/bytes?n=1000&chunk=100&delay=0.02")));
        for (const auto& request : requests) {
            ASSERT_EQ(Finished(request)->error(), "");
        }
    }
    // nginx logs a request once it has sent the answer, which may be just after the client
    // has it.
    std::vector<std::string> seen = lines();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen.size() < before + rounds * wave && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        seen = lines();
    }
    ASSERT_EQ(seen.size(), before + rounds * wave);
    // std::unique removes only neighbouring duplicates, and parallel connections interleave in the
    // log: 7, 8, 7, 8 must become 7, 7, 8, 8 before it leaves two. Lines from before the baseline
    // stay out of the sort.
    std::sort(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end());
    const auto distinct =
        std::unique(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end()) -
        (seen.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_LE(distinct, wave) << "connections were closed between waves and opened again";
}

TEST_F(WebRequestTest, TransfersMoveBetweenPollsAndChangeOnlyOnAPoll) {
    const fs::path dir = root_ / "between-polls";
    fs::create_directories(dir);
    // Not polled: the transfers still run (the observer sees the whole body), while the
    // requests themselves change only on a poll.
    auto seen = std::make_shared<Seen>();
    // The observer runs while this thread waits without polling, so reading seen->bytes here would
    // be a data race. The atomic count is stored after the append and is the one value this thread
    // reads until the body is complete.
    auto done = std::make_shared<std::atomic<std::size_t>>(0);
    auto request = WebRequest::Download(
        Https(trustedPort_, "/pattern.bin"), (dir / "file").string(),
        [seen, done](std::uint64_t offset, std::span<const std::uint8_t> bytes) {
            // A new observer is made for every piece, which works because the position is kept in
            // Seen and not in the lambda.
            Watch(seen)(offset, bytes);
            done->store(seen->bytes.size());
        });
    auto text = WebRequest::Get(Https(trustedPort_, "/hello.txt"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (done->load() < 300000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(done->load(), 300000u);
    EXPECT_FALSE(request->IsDone());
    EXPECT_FALSE(text->IsDone());
    // Progress is still 0 although all 300000 bytes have arrived, since no poll has carried the
    // news to the request.
    EXPECT_EQ(request->progress(), 0.0f);
    EXPECT_EQ(text->text(), "");
    EXPECT_TRUE(text->responseHeaders().empty());

    // The first poll happens in here. It may finish the text request as well, so the checks on its
    // unchanged state have to come before this line.
    Finished(request);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->statusCode(), 200);
    EXPECT_EQ(Contents(dir / "file"), Pattern(300000));
    Finished(text);
    EXPECT_EQ(text->text(), "hello over tls");
    EXPECT_EQ(text->responseHeaders().at("content-length"), "14");
}

TEST_F(WebRequestTest, DownloadCacheServesStoredVersionsUntilCleared) {
    // The test relies on /counter answering differently each time it is reached, so an equal text
    // means that the answer came from the cache.
    const std::string url = Echo("/counter");
    const std::string first = Finished(WebRequest::GetCached(url, 1))->text();
    EXPECT_EQ(Finished(WebRequest::GetCached(url, 1))->text(), first);
    ASSERT_TRUE(engine::DownloadCache::Find(url, 1));

    // Another version is downloaded again and replaces the stored one.
    const std::string second = Finished(WebRequest::GetCached(url, 2))->text();
    EXPECT_NE(second, first);
    // The cache keeps one version per URL: storing version 2 removed version 1.
    EXPECT_FALSE(engine::DownloadCache::Find(url, 1));
    EXPECT_EQ(Finished(WebRequest::GetCached(url, 2))->text(), second);

    EXPECT_TRUE(engine::DownloadCache::ClearCache());
    // Clearing empties the folder but leaves it in place; is_empty would throw if it were gone.
    EXPECT_TRUE(fs::is_empty(engine::DownloadCache::Directory()));
    EXPECT_NE(Finished(WebRequest::GetCached(url, 2))->text(), second);

    // Failed downloads are not kept.
    EXPECT_NE(Finished(WebRequest::GetCached(Echo("/status/404"), 1))->error(), "");
    // If the error answer had been stored, later calls for this version would get it from the
    // cache and never ask the server again.
    EXPECT_FALSE(engine::DownloadCache::Find(Echo("/status/404"), 1));
}

}  // namespace
