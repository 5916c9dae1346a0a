/*
 * Checks the web helpers of Util: the header table, requests sent to a given address under another
 * host name, and posts that carry the table's headers. The refusals are checked without any
 * server. The other tests send real requests to loopback servers that answer with what they
 * received, so the assertions read the request back from the response text.
 */
#include <nlohmann/json.hpp>

#include "HeadEchoServer.h"
#include "UtilFixture.h"
#include "engine/web/WebRequest.h"
#include "support/LoopbackServers.h"

namespace {

using Corvane::Util;

TEST_F(UtilTest, HeaderTableRefusesRepeatsAndLineBreaks) {
    Util::PushWWWHeader("Content-Type", "application/json");
    Util::PushWWWHeader("X-Token", "abc");
    EXPECT_THROW(Util::PushWWWHeader("content-type", "text/plain"), std::invalid_argument)
        << "names compare without case, as HTTP does";
    try {
        Util::PushWWWHeader("X-Token", "again");
        FAIL();
    } catch (const std::invalid_argument& e) {
        // The message gives the name as the caller wrote it.
        EXPECT_STREQ(e.what(), "PushWWWHeader: the header 'X-Token' is already set");
    }
    // A line break in a value would end the header line and start another, so the value is
    // refused, as are a name with a space and an empty one.
    EXPECT_THROW(Util::PushWWWHeader("X-Evil", "a\r\nInjected: yes"), std::invalid_argument);
    EXPECT_THROW(Util::PushWWWHeader("Bad Name", "v"), std::invalid_argument);
    EXPECT_THROW(Util::PushWWWHeader("", "v"), std::invalid_argument);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Content-Type", "application/json"}, {"X-Token", "abc"}};
    // The refused calls changed nothing, and the accepted headers keep the order they were pushed
    // in.
    EXPECT_EQ(Util::WWWHeaders(), expected);

    // Beginning anew empties the table, so X-Token, refused as a repeat above, can be set again.
    Util::BeginWWWHeader();
    EXPECT_TRUE(Util::WWWHeaders().empty());
    Util::PushWWWHeader("X-Token", "new");
    EXPECT_EQ(Util::WWWHeaders().size(), 1u);
}

TEST_F(UtilTest, CreateHostWWWNeedsASlashAfterTheHostAndMakesNoRequestWithout) {
    const std::size_t inFlight = engine::WebRequest::InFlightCount();
    // In turn: no slash at all, a query directly after the host, no scheme, and an empty host.
    for (const char* url : {"http://game.example.com", "http://game.example.com?x=1",
                            "game.example.com/x", "http:///path"}) {
        EXPECT_THROW(Util::CreateHostWWW(url, "127.0.0.1"), std::invalid_argument) << url;
    }
    try {
        Util::CreateHostWWW("http://game.example.com", "127.0.0.1");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "CreateHostWWW: the URL 'http://game.example.com' needs a \"/\" after its "
                     "host");
    }
    // Here the URL is well formed and the address is what gets refused.
    EXPECT_THROW(Util::CreateHostWWW("http://game.example.com/", "1.2.3.4/x?"),
                 std::invalid_argument)
        << "the address is not a path";
    // The count matches the one taken at the start, so none of the refused calls left a request
    // running.
    EXPECT_EQ(engine::WebRequest::InFlightCount(), inFlight);
}

TEST_F(UtilTest, CreateHostWWWReachesTheAddressPresentingTheHostName) {
    utiltest::HeadEchoServer server;
    const std::string port = std::to_string(server.port());
    // The name does not resolve: only the address can reach the server. The same text
    // later in the URL is left alone.
    auto request = Util::CreateHostWWW(
        "http://game.invalid:" + port + "/login?from=game.invalid:" + port, "127.0.0.1:" + port);
    ASSERT_TRUE(testsupport::PollUntilDone(*request));
    ASSERT_EQ(request->error(), "");
    // The request still reports the URL it was given, not the address it connected to.
    EXPECT_EQ(request->url(), "http://game.invalid:" + port + "/login?from=game.invalid:" + port);
    const std::string& head = request->text();
    // rfind with position 0 can match only at the very start, so this is a prefix test on the
    // request line.
    EXPECT_EQ(head.rfind("GET /login?from=game.invalid:" + port + " HTTP/1.1\r\n", 0), 0u) << head;
    // The leading line break ties the match to a whole header line, and the port must be part of
    // the host value.
    EXPECT_NE(head.find("\r\nHost: game.invalid:" + port + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Host: 127.0.0.1"), std::string::npos) << head;
}

TEST_F(UtilTest, PostWWWHeaderSendsTheBodyWithTheTablesHeaders) {
    testsupport::EchoServer server(root + "/echo.log");
    ASSERT_TRUE(server.running());
    Util::PushWWWHeader("Content-Type", "application/json");
    Util::PushWWWHeader("X-Session", "s-1");
    const std::string body = R"({"name":"测试","n":1})";
    auto request =
        Util::PostWWWHeader("http://127.0.0.1:" + std::to_string(server.port()) + "/api", body);
    // Posting reads the table without emptying it, so a later post would send the same headers
    // until BeginWWWHeader is called.
    EXPECT_EQ(Util::WWWHeaders().size(), 2u) << "the table is kept";
    ASSERT_TRUE(testsupport::PollUntilDone(*request));
    ASSERT_EQ(request->error(), "");
    const nlohmann::json seen = nlohmann::json::parse(request->text());
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/api");
    // The server reports header names in lower case, so they are looked up that way.
    EXPECT_EQ(seen["headers"]["content-type"], "application/json");
    EXPECT_EQ(seen["headers"]["x-session"], "s-1");
    EXPECT_EQ(seen["headers"]["host"], "127.0.0.1:" + std::to_string(server.port()));
    // The body is compared as hex so that its multi-byte UTF-8 characters are checked byte for
    // byte.
    std::string hex;
    // The bytes must be unsigned: the first byte of the Chinese text, 0xe6, gives digits 14 and 6,
    // "e6", while a negative char would index before the digit table.
    for (unsigned char c : body) {
        static const char* kDigits = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    EXPECT_EQ(seen["body_hex"], hex);
}

}  // namespace
