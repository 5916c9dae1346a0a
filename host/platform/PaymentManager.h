#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/core/Refs.h"
#include "host/framework/Base.h"

namespace Corvane {

// The bridge to the phone-side SDKs of login, payment and sharing (WeChat, the App Store,
// YSDK, TapTap, Xiaomi). An operation stores the script's function in its slot and, on
// Android, calls the native activity with its arguments in a fixed order; the activity's
// answer comes back later as a message to "GameManager", and the matching handler calls
// the function in the slot with the message's text. Payloads pass through untouched.
//
// Each slot holds one function for the whole process: a new request replaces it (also
// while an earlier answer is still due), and nothing clears it after an answer.
class PaymentManager : public Manager {
    CORVANE_COMPONENT("PaymentManager")

  public:
    using Fn = std::optional<binding::LuaFunction>;

    static inline binding::LuaFunction wxloginCallback;
    static inline binding::LuaFunction wxpayCallback;
    static inline binding::LuaFunction appstoreCallback;
    static inline binding::LuaFunction shareCallback;
    static inline binding::LuaFunction tapLoginCallback;
    static inline binding::LuaFunction xmLoginCallback;
    static inline binding::LuaFunction xmLogoutCallback;
    static inline binding::LuaFunction xmPayCallback;
    static inline binding::LuaFunction xmExitConfirmCallback;
    static inline binding::LuaFunction xmExitCallback;
    bool xmInited = false;
    std::string xmChannel;
    // App Store results that came while no function was set, in arrival order.
    static inline std::vector<std::string> m_payment_list;
    static inline binding::LuaFunction yyb_callback;
    static inline binding::LuaFunction yyb_pay_callback;

    void OnCreate() override;

    static bool HasWXInstalled();
    static void OpenWXLogin(Fn func);
    static void OpenWXPay(const std::string& order, Fn func);
    void WXShareUrl(const std::string& url, const std::string& title, const std::string& desc,
                    const std::string& file_name, bool is_timeline, Fn call_back);
    void WXSharePic(const std::string& file_name, std::int32_t width, std::int32_t height,
                    bool is_timeline, Fn call_back);
    static void OpenAppStorePay(const std::string& item_name, const std::string& player_id,
                                Fn func);
    static void FinishAppStorePay(const std::string& hash_str);
    static void CheckOldAppPay(Fn func);
    static void YsdkGuestLogin(Fn func);
    static void OpenYsdkPay(const std::string& money, Fn func);
    static std::string GetYsdkLoginInfo();
    static void TapTapLogin(Fn cb);
    static void XMLogin(Fn cb);
    static void RegisterXMLogout(Fn cb);
    static void RegisterXMExitConfirmCB(Fn cb);
    static void RegisterXMExitCB(Fn cb);
    static void XMUploadUserInfo(const std::string& type, const std::string& id,
                                 const std::string& name, std::int32_t level,
                                 const std::string& zone, const std::string& zoneName,
                                 std::int32_t balance, std::int32_t vip,
                                 const std::string& partyName);
    static void XMPay(std::int32_t amount, const std::string& productID,
                      const std::string& productName, std::int32_t count,
                      const std::string& productDesc, const std::string& extra,
                      const std::string& id, const std::string& name, std::int32_t level,
                      const std::string& zone, const std::string& zoneName, std::int32_t balance,
                      std::int32_t vip, const std::string& partyName, Fn cb);

    // Back to a fresh process: every slot empty, no kept App Store result.
    static void ResetForTests();

  private:
    // Message handlers, by the names the native side sends.
    void appstore_message(const std::optional<std::string>& res);
    void yyb_login_suc(const std::optional<std::string>& res);
    void on_xm_inited(const std::optional<std::string>& channel);
};

}  // namespace Corvane
