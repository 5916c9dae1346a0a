/*
 * Drives three activities through the same CallInt, CallString and CallVoid interface: one
 * configured by JSON, one that talks to a child process, and one that records calls. Return values
 * come back directly or as an ActivityError, while messages wait until a frame runs and then reach
 * the handlers that Receiver registers on the "GameManager" object. Tests of messages therefore
 * make their calls first, run Frames and then look at what the receiver got. The fixture gives
 * each test an empty folder and a fresh Application.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/NativeActivity.h"
#include "engine/platform/Platform.h"
#include "engine/platform/ProcessActivity.h"
#include "engine/platform/RecordingActivity.h"
#include "engine/platform/StandInActivity.h"

namespace engine {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Stands on "GameManager" and writes down every message it gets, with its frame.
class Receiver : public Component {
  public:
    // An empty `arg` means the message came without an argument, which is not the same as an empty
    // string.
    struct Got {
        std::string method;
        std::optional<std::string> arg;
        std::int64_t frame;
    };
    // Each handler copies its name, because the loop variable is gone by the time a message
    // arrives, and keeps a plain pointer to this component. Only messages named here are recorded.
    void Listen(const std::vector<std::string>& methods) {
        for (const std::string& m : methods) {
            RegisterMessageHandler(m, [this, m](const std::optional<std::string>& arg) {
                got.push_back({m, arg, Application::Instance().frameCount()});
            });
        }
    }
    std::vector<Got> got;
};

class ActivityTest : public ::testing::Test {
  protected:
    // The folder is named after the running test and emptied first, so files of an earlier run
    // cannot satisfy a check. The receiver is made after the Reset, so that it stands in the fresh
    // scene.
    void SetUp() override {
        Application::Reset();
        root_ = stdfs::path(CORVANE_TEST_TMP) / "engine-activity" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        stdfs::remove_all(root_);
        stdfs::create_directories(root_);
        receiver_ = SceneObject::Create("GameManager")->AddComponent<Receiver>();
        receiver_->Listen({"wx_login_message", "avatar_message", "on_sdk_exit", "hello"});
    }
    // An installed activity is global state too; without this the next test would start with this
    // one's fake in place.
    void TearDown() override {
        NativeActivity::Install(nullptr);
        Application::Reset();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Application::Instance().RunFrame();
        }
    }
    // The test's folder is passed as the base for files, which is how the relative "camera.jpg" of
    // a copy rule is found.
    std::shared_ptr<StandInActivity> StandIn(const char* json) {
        std::string why;
        auto a = StandInActivity::FromJson(nlohmann::json::parse(json), root_.string(), why);
        EXPECT_TRUE(a) << why;
        return a;
    }
    std::shared_ptr<ProcessActivity> Phone(const nlohmann::json& plan,
                                           std::chrono::milliseconds timeout = 2000ms,
                                           const std::string& before = "") {
        const stdfs::path file = root_ / "plan.json";
        // The temporary stream closes at the end of this statement, so the plan is complete on
        // disk before the process starts reading it.
        std::ofstream(file) << plan.dump();
        std::string why;
        // `exec` replaces the shell with Python, so the exit status the activity sees is the
        // script's own. `before` is shell text that runs ahead of it.
        auto a = ProcessActivity::Start(before + "exec python3 " + CORVANE_SOURCE_DIR +
                                            "/tests/support/activity_phone.py " + file.string(),
                                        timeout, why);
        // An EXPECT does not end the test, so callers assert the returned pointer before they use
        // it.
        EXPECT_TRUE(a) << why;
        return a;
    }

    stdfs::path root_;
    // Not owned here: the component belongs to its scene object.
    Receiver* receiver_ = nullptr;
};

TEST_F(ActivityTest, StandInAnswersAsConfiguredAndEmptyOtherwise) {
    auto a = StandIn(R"({"methods": {"IsWXInstalled": {"return": 1},
                                      "GetYsdkLoginInfo": {"return": "{\"openid\":\"g\"}"},
                                      "OpenYsdkPay": {"error": "not signed in"}}})");
    EXPECT_EQ(a->CallInt("IsWXInstalled"), 1);
    EXPECT_EQ(a->CallString("GetYsdkLoginInfo"), R"({"openid":"g"})");
    // A method without configuration is no error: it gives 0 or an empty string, depending on the
    // call.
    EXPECT_EQ(a->CallInt("Unconfigured"), 0);
    EXPECT_EQ(a->CallString("Unconfigured"), "");
    EXPECT_THROW(a->CallString("IsWXInstalled"), ActivityError);  // an int where a string is due
    try {
        a->CallVoid("OpenYsdkPay", {std::string("1"), std::string("6")});
        // FAIL leaves the test function with a return, not an exception, so the catch below cannot
        // swallow it.
        FAIL();
    } catch (const ActivityError& e) {
        EXPECT_NE(std::string(e.what()).find("not signed in"), std::string::npos);
    }
    // Like a phone it keeps a clipboard.
    a->CallVoid("TextToClipboard", {std::string("复制")});
    EXPECT_EQ(a->CallString("GetText"), "复制");
}

TEST_F(ActivityTest, StandInSendsMessagesAfterTheirFramesWithArgumentsEchoed) {
    std::ofstream(root_ / "camera.jpg") << "jpeg bytes";
    stdfs::create_directories(root_ / "data");
    // {0} and {1} stand for the call's arguments, in the message text as well as in the copy's
    // target. A message without "frames" waits for one frame.
    auto a = StandIn(R"({"methods": {
        "WxLogin": {"messages": [{"message": "wx_login_message", "arg": "code-{0}", "frames": 3},
                                 {"message": "on_sdk_exit"}]},
        "TakeCamera": {"copy": {"from": "camera.jpg", "to": "{0}{1}"},
                       "messages": [{"message": "avatar_message", "arg": "{0}{1}"}]}}})");
    Frames(1);
    // Handlers in the first frame after the call still read this number, so a message with
    // "frames" 3 arrives at callFrame + 2.
    const std::int64_t callFrame = Application::Instance().frameCount();
    a->CallVoid("WxLogin", {std::int32_t{42}});
    // The trailing slash is needed, as "{0}{1}" joins folder and file name with nothing between.
    const std::string dir = (root_ / "data").string() + "/";
    a->CallVoid("TakeCamera", {dir, std::string("me.jpg")});
    Frames(4);
    // Delay decides before call order: both one-frame messages arrive first, in the order of their
    // calls, and the login message with its three frames comes last although it was configured
    // first.
    ASSERT_EQ(receiver_->got.size(), 3u);
    EXPECT_EQ(receiver_->got[0].method, "on_sdk_exit");
    EXPECT_FALSE(receiver_->got[0].arg.has_value());
    EXPECT_EQ(receiver_->got[0].frame, callFrame);  // the first frame after the call
    EXPECT_EQ(receiver_->got[1].method, "avatar_message");
    EXPECT_EQ(receiver_->got[1].arg, dir + "me.jpg");
    EXPECT_EQ(receiver_->got[2].arg, "code-42");
    EXPECT_EQ(receiver_->got[2].frame, callFrame + 2);
    std::ifstream copied(root_ / "data" / "me.jpg");
    std::string content((std::istreambuf_iterator<char>(copied)), {});
    EXPECT_EQ(content, "jpeg bytes");
}

TEST_F(ActivityTest, StandInRefusesConfigurationsItCannotFollow) {
    // Each text breaks one rule: a root that is no object, methods as an array, a number above
    // 2147483647, a boolean return, a message without a name, a delay below one frame, and a copy
    // without a target.
    const char* bad[] = {
        R"([1, 2])",
        R"({"methods": []})",
        R"({"methods": {"A": {"return": 3000000000}}})",
        R"({"methods": {"A": {"return": true}}})",
        R"({"methods": {"A": {"messages": [{"arg": "x"}]}}})",
        R"({"methods": {"A": {"messages": [{"message": "m", "frames": 0}]}}})",
        R"({"methods": {"A": {"copy": {"from": "x"}}}})",
    };
    for (const char* text : bad) {
        std::string why;
        EXPECT_FALSE(StandInActivity::FromJson(nlohmann::json::parse(text), "", why)) << text;
        // A refusal must say why as well as return null.
        EXPECT_FALSE(why.empty()) << text;
    }
    std::string why;
    // Cut off in mid-object, so this fails as syntax before any rule about its content applies.
    std::ofstream(root_ / "broken.json") << "{\"methods\": ";
    EXPECT_FALSE(StandInActivity::FromFile((root_ / "broken.json").string(), why));
    EXPECT_NE(why.find("not valid JSON"), std::string::npos);
}

TEST_F(ActivityTest, ProcessAnswersCallsAndItsMessagesKeepTheirOrder) {
    const std::string log = (root_ / "calls.log").string();
    // The messages are built with json::array because a plain braced list of pairs that begin with
    // strings, such as {{"hello", "up"}}, would become an object instead of a list.
    auto a =
        Phone({{"log", log},
               {"startup", nlohmann::json::array({nlohmann::json::array({"hello", "up"})})},
               {"methods",
                {{"IsWXInstalled", {{"result", 1}}},
                 {"WxLogin",
                  {{"messages",
                    nlohmann::json::array({nlohmann::json::array({"wx_login_message", "code"})})}}},
                 {"Big", {{"result", 3000000000}}}}}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->CallInt("IsWXInstalled"), 1);
    // A quote, a negative number and a boolean show that arguments keep their value and type on
    // the way through JSON.
    a->CallVoid("WxLogin", {std::string("a\"b"), std::int32_t{-5}, true});
    // The plan does not list the two clipboard calls; the phone script answers them on its own.
    a->CallVoid("TextToClipboard", {std::string("剪贴板")});
    EXPECT_EQ(a->CallString("GetText"), "剪贴板");
    EXPECT_THROW(a->CallInt("Big"), ActivityError);  // does not fit 32 bits
    try {
        a->CallVoid("Missing");
        FAIL();
    } catch (const ActivityError& e) {
        EXPECT_NE(std::string(e.what()).find("no method Missing"), std::string::npos);
    }
    // Both messages were sent while calls were being answered or before, yet a single frame hands
    // them over, the startup one first.
    Frames(1);
    ASSERT_EQ(receiver_->got.size(), 2u);
    EXPECT_EQ(receiver_->got[0].method, "hello");
    EXPECT_EQ(receiver_->got[1].method, "wx_login_message");
    EXPECT_EQ(receiver_->got[1].arg, "code");

    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    // The log has a line per call. The second read overwrites the IsWXInstalled line with the
    // WxLogin line; both sides are parsed, so key order and spacing do not matter.
    std::getline(in, first);
    EXPECT_EQ(nlohmann::json::parse(first),
              nlohmann::json::parse(
                  R"({"method": "WxLogin", "args": ["a\"b", -5, true], "returns": "nothing"})"));
}

TEST_F(ActivityTest, ProcessThatHangsBreaksOrLeavesFailsTheCallWithinTheTimeout) {
    // "raw" sends a line as it stands in place of a proper answer: Garbage is no JSON, while NoId
    // is JSON that does not say which call it answers. "exit" ends the process with that status.
    const nlohmann::json plan = {{"methods",
                                  {{"Hang", {{"hang", true}}},
                                   {"Garbage", {{"raw", "this is not json"}}},
                                   {"NoId", {{"raw", "{\"result\": 1}"}}},
                                   {"Ok", {{"result", "fine"}}},
                                   {"Leave", {{"exit", 3}}}}}};
    // A short time-out for the call that never gets an answer; the calls that do get one
    // (malformed or not) run against a phone with a generous time-out, so a slow answer
    // on a busy machine is never taken for a hang and read as the next call's answer.
    auto hanging = Phone(plan, 300ms);
    ASSERT_TRUE(hanging);
    EXPECT_EQ(hanging->CallString("Ok"), "fine");  // answered once: the time-out alone holds now
    const auto start = std::chrono::steady_clock::now();
    try {
        hanging->CallString("Hang");
        FAIL();
    } catch (const ActivityError& e) {
        EXPECT_NE(std::string(e.what()).find("within 300 ms"), std::string::npos) << e.what();
    }
    // The bound is far above 300 ms on purpose: it shows that the call ends, without failing on a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    auto a = Phone(plan, 10000ms);
    ASSERT_TRUE(a);
    // Each bad line is used up by the call that caused it, so the "Ok" after the loop gets its own
    // answer and not a leftover.
    for (const char* method : {"Garbage", "NoId"}) {
        try {
            a->CallInt(method);
            FAIL() << method;
        } catch (const ActivityError& e) {
            EXPECT_NE(std::string(e.what()).find("malformed"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(a->CallString("Ok"), "fine");  // the activity is still usable
    EXPECT_THROW(a->CallVoid("Leave"), ActivityError);
    try {
        // The process is gone by now; later calls must fail at once with its exit status instead
        // of waiting 10 seconds for an answer.
        a->CallVoid("Ok");
        FAIL();
    } catch (const ActivityError& e) {
        EXPECT_NE(std::string(e.what()).find("exit status 3"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(a->running());
    Frames(2);  // the frame loop goes on
}

TEST_F(ActivityTest, ProcessThatStartsSlowlyIsNotTakenForAHang) {
    // The sleep of 500 ms is five times the time-out. The call succeeds only because the first
    // answer is allowed extra time for the process to start.
    auto a = Phone({{"methods", {{"Ok", {{"result", "up"}}}}}}, 100ms, "sleep 0.5; ");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->CallString("Ok"), "up");
}

TEST_F(ActivityTest, ProcessThatCannotRunIsGoneAtTheFirstCall) {
    std::string why;
    auto missing = ProcessActivity::Start("exec /nonexistent/phone", 500ms, why);
    ASSERT_TRUE(missing);  // the shell starts; the command fails inside it
    // A null pointer from Start would mean that the shell itself failed to start; a bad command
    // shows up only here, when no answer can come.
    EXPECT_THROW(missing->CallVoid("WxLogin"), ActivityError);
}

TEST_F(ActivityTest, RecordingFakeKeepsCallsAndAnswersForTests) {
    auto fake = std::make_shared<RecordingActivity>();
    // The test keeps its own shared pointer, so calls made through Current can be read back from
    // `fake`.
    NativeActivity::Install(fake);
    fake->SetAnswer("GetText", std::string("x"));
    fake->SetError("XMLogin", "boom");
    EXPECT_EQ(NativeActivity::Current()->CallString("GetText"), "x");
    EXPECT_THROW(NativeActivity::Current()->CallVoid("XMLogin"), ActivityError);
    // No answer was set for this method, yet the call succeeds and is recorded with its arguments.
    NativeActivity::Current()->CallVoid("OpenWXPay", {std::string("order")});
    ASSERT_EQ(fake->CallsOf("OpenWXPay").size(), 1u);
    EXPECT_EQ(std::get<std::string>(fake->CallsOf("OpenWXPay")[0].args[0]), "order");
    // Strings are quoted and escaped, numbers and booleans are written bare, so the string "6" and
    // the number 6 look different.
    EXPECT_EQ(NativeActivity::Describe("XMPay", {std::int32_t{6}, std::string("p\"1"), false}),
              R"(XMPay(6, "p\"1", false))");
    // Plays the native side sending a message; like the other activities' messages it waits for
    // the next frame.
    fake->Answer("hello", "hi");
    Frames(1);
    ASSERT_EQ(receiver_->got.size(), 1u);
    EXPECT_EQ(receiver_->got[0].arg, "hi");
}

}  // namespace
}  // namespace engine
