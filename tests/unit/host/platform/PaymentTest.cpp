// The SDK bridge as scripts use it: what reaches the activity, in which order, and how the
// messages coming back find the scripts' functions.
#include <string>
#include <vector>

#include "PlatformFixture.h"

namespace {

using engine::ActivityArg;
using engine::ActivityArgs;

// Renders an argument list with an empty method name, so that two lists compare as text and a
// mismatch prints readably.
std::string Text(const ActivityArgs& args) {
    return engine::NativeActivity::Describe("", args);
}

// Runs the operations from one script, through both the static table and the manager instance,
// then compares the recorded calls by position. An extra, missing or swapped call therefore fails
// the test.
TEST_F(PlatformTest, OperationsCallTheActivityWithTheirArgumentsInOrder) {
    StartUp();
    // The script expects true for an answer of 2, so the result must not be compared with 1 alone.
    activity->SetAnswer("IsWXInstalled", std::int32_t{2});
    Lua().DoString(R"(
        local P = PaymentManager
        local pm = Corvane.LuaHelper.GetPaymentManager()
        local f = function() end
        assert(P.HasWXInstalled() == true)
        P.OpenWXLogin(f)
        P.OpenWXPay("order-9", f)
        pm:WXShareUrl("http://u", "title", "desc", "thumb.png", true, f)
        pm:WXSharePic("a.jpg", 640, 480, false, f)
        P.YsdkGuestLogin(f)
        P.OpenYsdkPay("600", f)
        P.TapTapLogin(f)
        P.XMLogin(f)
        P.XMUploadUserInfo("levelUp", "id7", "Nia", 12, "z1", "Zone One", 300, 2, "Guild")
        P.XMPay(600, "gem_60", "60 gems", 1, "a pile", "extra", "id7", "Nia", 12, "z1",
                "Zone One", 300, 2, "Guild", f)
        P.RegisterXMLogout(f)
        P.RegisterXMExitConfirmCB(f)
        P.RegisterXMExitCB(f)
        P.FinishAppStorePay("hash")
    )");
    // Picture names given by the script must arrive with this folder in front: "a.jpg" is expected
    // as data + "a.jpg".
    const std::string data = DataDir();
    struct Expected {
        const char* method;
        ActivityArgs args;
    };
    // The script functions do not appear among the arguments, since they stay on the host side.
    // The three Register calls and FinishAppStorePay have no entry either, because they must not
    // reach the activity here.
    const std::vector<Expected> expected = {
        {"IsWXInstalled", {}},
        {"WxLogin", {}},
        {"OpenWXPay", {std::string("order-9")}},
        {"WXShareUrl",
         {std::string("http://u"), std::string("title"), std::string("desc"), data + "thumb.png",
          true}},
        {"WXSharePicture", {data + "a.jpg", std::int32_t{640}, std::int32_t{480}, false}},
        {"YsdkGuestLogin", {}},
        {"OpenYsdkPay", {std::string("1"), std::string("600"), std::string("ysdkExt")}},
        {"TapTapLogin", {}},
        {"XMLogin", {}},
        {"XMUploadUserInfo",
         {std::string("levelUp"), std::string("id7"), std::string("Nia"), std::int32_t{12},
          std::string("z1"), std::string("Zone One"), std::int32_t{300}, std::int32_t{2},
          std::string("Guild")}},
        {"XMPay",
         {std::int32_t{600}, std::string("gem_60"), std::string("60 gems"), std::int32_t{1},
          std::string("a pile"), std::string("extra"), std::string("id7"), std::string("Nia"),
          std::int32_t{12}, std::string("z1"), std::string("Zone One"), std::int32_t{300},
          std::int32_t{2}, std::string("Guild")}},
    };
    const auto& calls = activity->calls();
    // Must be an ASSERT: the loop below indexes calls by the expected size and would read past the
    // end of a shorter list.
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].method, expected[i].method);
        EXPECT_EQ(Text(calls[i].args), Text(expected[i].args)) << expected[i].method;
    }
    EXPECT_EQ(calls[0].returns, engine::ActivityReturn::Int);
}

// Each operation stores its function in a slot, and the name of an incoming message selects the
// slot to call. The script records the name, argument count and arguments of each call, so the
// order of delivery is checked too.
TEST_F(PlatformTest, MessagesReachTheFunctionOfTheirSlot) {
    StartUp();
    // The guest login function receives this text and not the one carried by yyb_login_suc, so the
    // manager must ask the activity for it.
    activity->SetAnswer("GetYsdkLoginInfo", std::string("info-at-call"));
    Lua().DoString(R"(
        got = {}
        local function keep(name) return function(...) got[#got + 1] = {name, select("#", ...), ...} end end
        local P = PaymentManager
        P.OpenWXLogin(keep("first"))
        P.OpenWXLogin(keep("wxlogin"))  -- replaces the first before any answer
        P.OpenWXPay("o", keep("wxpay"))
        P.XMLogin(keep("xmlogin"))
        P.RegisterXMExitCB(keep("exit"))
        P.YsdkGuestLogin(keep("yyb"))
    )");
    activity->Answer("wx_login_message", "code-1");
    activity->Answer("wx_pay_message", "paid");
    activity->Answer("wx_pay_message", "paid again");  // nothing clears a slot
    activity->Answer("on_xm_login_success", "{\"uid\":1}");
    // Shares the slot of the success message, but its text is dropped: the function is called with
    // no arguments, which shows as {"xmlogin", 0}.
    activity->Answer("on_xm_login_fail", "ignored");
    activity->Answer("on_sdk_exit", std::nullopt);
    activity->Answer("yyb_login_suc", "not used");
    // No TapTap login was started, so its slot is empty and the message must pass without an error
    // or a call.
    activity->Answer("tap_login_message", "no function: nothing happens");
    // This one calls no function; it sets xmInited and xmChannel on the manager, which the script
    // checks last.
    activity->Answer("on_xm_inited", "xiaomi-7");
    // The answers are delivered by the time this frame has run, so the script looks at the results
    // only afterwards.
    Frames(1);
    // The count from select("#", ...) tells a call without arguments from one passing nil.
    // Comparing fields 1 to 3 covers the name, the count and the first argument.
    Lua().DoString(R"(
        local want = {
            {"wxlogin", 1, "code-1"}, {"wxpay", 1, "paid"}, {"wxpay", 1, "paid again"},
            {"xmlogin", 1, '{"uid":1}'}, {"xmlogin", 0}, {"exit", 0}, {"yyb", 1, "info-at-call"},
        }
        assert(#got == #want, "calls: " .. #got)
        for i, w in ipairs(want) do
            for k = 1, 3 do
                assert(got[i][k] == w[k], i .. "." .. k .. ": " .. tostring(got[i][k]))
            end
        end
        local pm = Corvane.LuaHelper.GetPaymentManager()
        assert(pm.xmInited == true and pm.xmChannel == "xiaomi-7")
    )");
}

// A store result that finds no function is kept in m_payment_list. CheckOldAppPay hands the kept
// results over in order of arrival and empties the list, so a second call delivers nothing.
TEST_F(PlatformTest, AppStoreResultsWithoutAFunctionWaitForCheckOldAppPay) {
    StartUp();
    activity->Answer("appstore_message", "receipt-1");
    activity->Answer("appstore_message", "receipt-2");
    Frames(1);
    Lua().DoString(R"(
        got = {}
        PaymentManager.CheckOldAppPay(function(r) got[#got + 1] = r end)
        assert(#got == 2 and got[1] == "receipt-1" and got[2] == "receipt-2")
        PaymentManager.CheckOldAppPay(function(r) got[#got + 1] = r end)
        assert(#got == 2, "delivered only once")
        -- Off iOS the store answers at once with "".
        PaymentManager.OpenAppStorePay("gem", "p1", function(r) got[#got + 1] = "now:" .. r end)
        assert(got[3] == "now:")
    )");
    // OpenAppStorePay has set a function by now, so this result goes straight to it and is not
    // kept.
    activity->Answer("appstore_message", "receipt-3");
    Frames(1);
    Lua().DoString(R"(assert(got[4] == "now:receipt-3", "goes to the set function"))");
    // Empty both because the first two receipts were handed out and because the third never
    // entered the list.
    EXPECT_TRUE(Corvane::PaymentManager::m_payment_list.empty());
}

// The platform is changed before start-up. Queries then give false or an empty string, and
// payments do nothing, without a call to the activity.
TEST_F(PlatformTest, OffAndroidNothingReachesTheActivity) {
    engine::Platform::Settings().kind = engine::PlatformKind::IPhone;
    StartUp();
    Lua().DoString(R"(
        local P = PaymentManager
        assert(P.HasWXInstalled() == false)
        assert(P.GetYsdkLoginInfo() == "")
        P.OpenWXPay("o", function() end)
        called = false
        P.OpenAppStorePay("gem", "p1", function() called = true end)
        assert(not called, "on iOS the store bridge would answer")
    )");
    EXPECT_TRUE(activity->calls().empty());
}

// The function must be stored before the activity is called. The failed call raises its error in
// the script, yet the late answer still finds the new function and sets paid.
TEST_F(PlatformTest, AnActivityErrorReachesTheScriptAndTheNewFunctionStays) {
    StartUp();
    activity->SetError("OpenWXPay", "WeChat is not installed");
    Lua().DoString(R"(
        local ok, err = pcall(PaymentManager.OpenWXPay, "o", function(r) paid = r end)
        assert(not ok and err:find("WeChat is not installed"), tostring(err))
    )");
    activity->Answer("wx_pay_message", "late");
    Frames(1);
    Lua().DoString(R"(assert(paid == "late"))");
}

// Five names are refused: a leading "..", an absolute path, a backslash, a ".." that climbs out
// after entering a folder, and an embedded zero byte. No pcall is used, so a refusal must log an
// error instead of raising one. A plain subfolder stays allowed.
TEST_F(PlatformTest, ASharedFileNameThatLeavesTheDataDirectoryIsRefused) {
    StartUp();
    Lua().DoString(R"(
        local pm = Corvane.LuaHelper.GetPaymentManager()
        for _, name in ipairs({"../outside.jpg", "/etc/passwd", "a\\b.jpg", "x/../../y.jpg", "a\0b"}) do
            pm:WXSharePic(name, 1, 1, false, function() end)
        end
        pm:WXSharePic("sub/ok.jpg", 1, 1, false, function() end)
    )");
    // One call out of six attempts. The size is asserted first because the next line reads
    // calls()[0].
    ASSERT_EQ(activity->calls().size(), 1u);
    EXPECT_EQ(std::get<std::string>(activity->calls()[0].args[0]), DataDir() + "sub/ok.jpg");
    EXPECT_EQ(Logged(engine::log::Level::Error, "WXSharePic: refused the file name"), 5);
}

}  // namespace
