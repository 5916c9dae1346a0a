/*
 * Connects script functions to the Android activity's login, payment and sharing calls. A request
 * first puts its function in a static slot and then calls the activity; the handlers registered in
 * OnCreate later look in that slot when a message arrives. OnCreate must therefore have run before
 * an answer can reach a script. App Store results take a second path: those that find no function
 * wait in a list until CheckOldAppPay hands them over.
 */
#include "host/platform/PaymentManager.h"

#include <utility>

#include "binding/core/Stack.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Platform.h"
#include "host/platform/Activity.h"

namespace Corvane {
namespace {

using engine::ActivityArgs;

// A request made without a function empties the slot, so the function of an earlier request no
// longer gets answers either.
void Store(binding::LuaFunction& slot, PaymentManager::Fn func) {
    slot = func ? std::move(*func) : binding::LuaFunction();
}

// Calls the activity method on Android; elsewhere (or without an activity) nothing.
void CallOnAndroid(const std::string& method, const ActivityArgs& args = {}) {
    if (auto activity = AndroidActivity()) {
        activity->CallVoid(method, args);
    }
}

// The slot's function with the payload (nil when the message carried none); nothing
// when the slot is empty.
void Deliver(const binding::LuaFunction& slot, const std::optional<std::string>& payload) {
    if (slot.IsValid()) {
        slot.Call(payload);
    }
}

// Calls with an empty argument list, whereas Deliver passes one argument even when it is nil.
void DeliverNothing(const binding::LuaFunction& slot) {
    if (slot.IsValid()) {
        slot.Call();
    }
}

}  // namespace

void PaymentManager::OnCreate() {
    sceneObject()->KeepAcrossScenes();
    struct Route {
        const char* message;
        binding::LuaFunction* slot;
    };
    // Messages whose payload goes to the slot's function as it is.
    const Route withPayload[] = {
        {"wx_login_message", &wxloginCallback},   {"wx_pay_message", &wxpayCallback},
        {"wx_share_message", &shareCallback},     {"yyb_pay_message", &yyb_pay_callback},
        {"tap_login_message", &tapLoginCallback}, {"on_xm_login_success", &xmLoginCallback},
        {"on_pay_callback", &xmPayCallback},
    };
    for (const Route& r : withPayload) {
        // The handler copies the slot's address, since r and the table are gone once OnCreate
        // returns, while the static slots live on. The function is looked up when the message
        // comes, so the latest stored one gets it.
        RegisterMessageHandler(r.message, [slot = r.slot](const std::optional<std::string>& arg) {
            Deliver(*slot, arg);
        });
    }
    // Messages whose function is called with no argument (a failed Xiaomi login is told
    // from a success by the missing text).
    const Route withoutPayload[] = {
        {"on_xm_login_fail", &xmLoginCallback},
        {"on_xm_logout", &xmLogoutCallback},
        {"on_sdk_confirm_exit", &xmExitConfirmCallback},
        {"on_sdk_exit", &xmExitCallback},
    };
    for (const Route& r : withoutPayload) {
        RegisterMessageHandler(r.message, [slot = r.slot](const std::optional<std::string>&) {
            DeliverNothing(*slot);
        });
    }
    // These three do more than forward a payload, so they go to member functions and capture this.
    RegisterMessageHandler("appstore_message",
                           [this](const std::optional<std::string>& a) { appstore_message(a); });
    RegisterMessageHandler("yyb_login_suc",
                           [this](const std::optional<std::string>& a) { yyb_login_suc(a); });
    RegisterMessageHandler("on_xm_inited",
                           [this](const std::optional<std::string>& a) { on_xm_inited(a); });
}

// Without an activity, which includes platforms other than Android, the answer is false.
bool PaymentManager::HasWXInstalled() {
    auto activity = AndroidActivity();
    return activity != nullptr && activity->CallInt("IsWXInstalled") != 0;
}

void PaymentManager::OpenWXLogin(Fn func) {
    // The slot is filled before the activity is called, so an answer can never meet the previous
    // request's function. The other requests keep the same order.
    Store(wxloginCallback, std::move(func));
    CallOnAndroid("WxLogin");
}

void PaymentManager::OpenWXPay(const std::string& order, Fn func) {
    Store(wxpayCallback, std::move(func));
    CallOnAndroid("OpenWXPay", {order});
}

void PaymentManager::WXShareUrl(const std::string& url, const std::string& title,
                                const std::string& desc, const std::string& file_name,
                                bool is_timeline, Fn call_back) {
    // The picture path is settled before the slot is touched: when there is none, the request ends
    // without calling call_back, and an earlier share keeps its function.
    std::optional<std::string> picture = DataFilePath(file_name, "WXShareUrl", true);
    if (!picture) {
        return;
    }
    Store(shareCallback, std::move(call_back));
    CallOnAndroid("WXShareUrl", {url, title, desc, *picture, is_timeline});
}

void PaymentManager::WXSharePic(const std::string& file_name, std::int32_t width,
                                std::int32_t height, bool is_timeline, Fn call_back) {
    std::optional<std::string> picture = DataFilePath(file_name, "WXSharePic");
    if (!picture) {
        return;
    }
    // Both kinds of share use this slot and are answered by wx_share_message, so the latest share
    // of either kind gets the answer.
    Store(shareCallback, std::move(call_back));
    CallOnAndroid("WXSharePicture", {*picture, width, height, is_timeline});
}

void PaymentManager::OpenAppStorePay(const std::string& /*item_name*/,
                                     const std::string& /*player_id*/, Fn func) {
    Store(appstoreCallback, std::move(func));
    // On iOS the purchase belongs to a store bridge this host does not have; elsewhere
    // there is no store, which the script learns at once.
    if (engine::Platform::Kind() != engine::PlatformKind::IPhone) {
        // The function runs before OpenAppStorePay returns and gets an empty string, not nil. It
        // stays in the slot, so a later appstore_message goes straight to it.
        Deliver(appstoreCallback, std::string());
    }
}

void PaymentManager::FinishAppStorePay(const std::string& /*hash_str*/) {}

void PaymentManager::CheckOldAppPay(Fn func) {
    // Storing first means that results arriving from now on bypass the list.
    Store(appstoreCallback, std::move(func));
    // Each kept result leaves the list before its call, so a script error stops the
    // delivery without handing any result over twice.
    while (!m_payment_list.empty()) {
        // With "a" and "b" kept, the calls come in that order; if the call for "a" throws, "b"
        // waits for the next CheckOldAppPay. The loop holds no iterator and tests the list anew
        // each round, so a called function may itself change the list.
        std::string res = std::move(m_payment_list.front());
        m_payment_list.erase(m_payment_list.begin());
        Deliver(appstoreCallback, res);
    }
}

void PaymentManager::YsdkGuestLogin(Fn func) {
    // This slot is answered by yyb_login_suc, which passes the login info and not the message's
    // own text.
    Store(yyb_callback, std::move(func));
    CallOnAndroid("YsdkGuestLogin");
}

void PaymentManager::OpenYsdkPay(const std::string& money, Fn func) {
    Store(yyb_pay_callback, std::move(func));
    // Only the money varies between orders; the first and last arguments are constants.
    CallOnAndroid("OpenYsdkPay", {std::string("1"), money, std::string("ysdkExt")});
}

std::string PaymentManager::GetYsdkLoginInfo() {
    auto activity = AndroidActivity();
    return activity != nullptr ? activity->CallString("GetYsdkLoginInfo") : std::string();
}

void PaymentManager::TapTapLogin(Fn cb) {
    Store(tapLoginCallback, std::move(cb));
    CallOnAndroid("TapTapLogin");
}

void PaymentManager::XMLogin(Fn cb) {
    Store(xmLoginCallback, std::move(cb));
    CallOnAndroid("XMLogin");
}

// This and the two registrations below only fill a slot and call nothing on the activity. The
// function serves every later message of its kind until another registration replaces it, and
// registering none switches it off.
void PaymentManager::RegisterXMLogout(Fn cb) {
    Store(xmLogoutCallback, std::move(cb));
}

void PaymentManager::RegisterXMExitConfirmCB(Fn cb) {
    Store(xmExitConfirmCallback, std::move(cb));
}

void PaymentManager::RegisterXMExitCB(Fn cb) {
    Store(xmExitCallback, std::move(cb));
}

void PaymentManager::XMUploadUserInfo(const std::string& type, const std::string& id,
                                      const std::string& name, std::int32_t level,
                                      const std::string& zone, const std::string& zoneName,
                                      std::int32_t balance, std::int32_t vip,
                                      const std::string& partyName) {
    // A one-way report: no slot is filled and no answer is awaited. The activity gets the values
    // by position, so their order here must match its method.
    CallOnAndroid("XMUploadUserInfo",
                  {type, id, name, level, zone, zoneName, balance, vip, partyName});
}

void PaymentManager::XMPay(std::int32_t amount, const std::string& productID,
                           const std::string& productName, std::int32_t count,
                           const std::string& productDesc, const std::string& extra,
                           const std::string& id, const std::string& name, std::int32_t level,
                           const std::string& zone, const std::string& zoneName,
                           std::int32_t balance, std::int32_t vip, const std::string& partyName,
                           Fn cb) {
    Store(xmPayCallback, std::move(cb));
    // The first six values describe the purchase and the rest the player. The function is not
    // passed on; on_pay_callback reaches it through the slot.
    CallOnAndroid("XMPay", {amount, productID, productName, count, productDesc, extra, id, name,
                            level, zone, zoneName, balance, vip, partyName});
}

void PaymentManager::ResetForTests() {
    // A slot added to the class must be added here too, or its function survives the reset.
    // xmInited and xmChannel belong to the instance and are left as they are.
    for (binding::LuaFunction* slot :
         {&wxloginCallback, &wxpayCallback, &appstoreCallback, &shareCallback, &tapLoginCallback,
          &xmLoginCallback, &xmLogoutCallback, &xmPayCallback, &xmExitConfirmCallback,
          &xmExitCallback, &yyb_callback, &yyb_pay_callback}) {
        slot->Release();
    }
    m_payment_list.clear();
}

void PaymentManager::appstore_message(const std::optional<std::string>& res) {
    if (appstoreCallback.IsValid()) {
        Deliver(appstoreCallback, res);
    } else {
        // The list holds plain strings, so a message without text is kept as an empty string,
        // though a direct delivery would pass nil.
        m_payment_list.push_back(res.value_or(std::string()));
    }
}

void PaymentManager::yyb_login_suc(const std::optional<std::string>& /*res*/) {
    // The activity is asked for the info only when a function is there to take it.
    if (yyb_callback.IsValid()) {
        // The login info is what the activity holds at this moment.
        yyb_callback.Call(GetYsdkLoginInfo());
    }
}

void PaymentManager::on_xm_inited(const std::optional<std::string>& channel) {
    // A message without a channel still counts as initialised, with an empty channel name.
    xmChannel = channel.value_or(std::string());
    xmInited = true;
}

}  // namespace Corvane
