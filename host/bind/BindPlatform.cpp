// Script registration of the platform services: the avatar service, push notifications,
// the SDK bridge, the clipboard and the battery level.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/core/Stack.h"
#include "binding/core/Values.h"
#include "engine/assets/Asset.h"
#include "engine/math/Vector.h"
#include "host/bind/SharedArg.h"
#include "host/bind/Surface.h"
#include "host/platform/AvatarManager.h"
#include "host/platform/ClipBoard.h"
#include "host/platform/PaymentManager.h"
#include "host/platform/PushManager.h"

namespace Corvane {

using binding::ClassBuilder;

namespace {

using binding::LuaFunction;
using Fn = std::optional<LuaFunction>;

// Scheduling a notification: any arguments, no effect.
int Ignore(lua_State*) {
    // A Lua C function returns its number of results, so zero gives the caller nothing and Lua
    // discards the arguments left on the stack.
    return 0;
}

// A script function as the avatar service's callback; nil gives none. The call is a no-op
// once the function's script state is gone.
template <class T>
std::function<void(const T&)> Callback(Fn fn) {
    // An empty optional and a function whose state has already gone are treated alike: both yield
    // an empty std::function, which the receiver can test like a null pointer.
    if (!fn || !fn->IsValid()) {
        return nullptr;
    }
    // The closure takes over the script function, so the reference lives as long as the
    // std::function or a copy of it does.
    return [fn = std::move(*fn)](const T& value) {
        // Validity is tested again because the callback may run long after it was made, and the
        // script state can close in between. The earlier test covers only the moment of creation.
        if (fn.IsValid()) {
            fn.Call(value);
        }
    };
}

}  // namespace

// Exposes textures and sprites for reading: the properties have a getter and no setter, so scripts
// can inspect a picture but not alter it through them.
void BindPictures(binding::Registry& reg) {
    ClassBuilder<engine::Texture>(reg, "Texture")
        .Property(
            "width", +[](engine::Texture& t) { return t.width(); })
        .Property(
            "height", +[](engine::Texture& t) { return t.height(); })
        .Property(
            "name", +[](engine::Texture& t) { return t.name(); });
    ClassBuilder<engine::Sprite>(reg, "Sprite")
        .Property(
            "texture", +[](engine::Sprite& s) { return s.texture(); })
        .Property(
            "name", +[](engine::Sprite& s) { return s.name(); })
        .Property(
            "pivot",
            +[](engine::Sprite& s) {
                // The two pivot coordinates are joined into a new vector on each read, so changing
                // that vector does not move the sprite's pivot.
                return engine::Vec2{s.pivotX(), s.pivotY()};
            })
        .Property(
            "rect", +[](engine::Sprite& s) {
                const engine::SpriteRect& r = s.rect();
                // The rectangle is returned as a plain list in the fixed order x, y, width,
                // height. A sprite at 10, 20 that measures 64 by 32 gives {10, 20, 64, 32}, so
                // scripts depend on the positions and reordering them would break callers.
                return std::vector<double>{r.x, r.y, r.width, r.height};
            });
}

// Written as a raw Lua function, so it checks its arguments and counts its results by hand. What
// the service finds is delivered through the callback, not through the direct return value.
int UtilGetIdfaOrImei(lua_State* L) {
    // The count is tested first, so the slot is examined only when exactly one argument was
    // passed.
    if (lua_gettop(L) != 1 || !binding::Stack<LuaFunction>::Check(L, 1)) {
        binding::RaiseError(L, "invalid arguments to method: Corvane.Util.GetIdfaOrImei");
    }
    // The argument is read as an optional because that is the type Callback takes.
    Fn fn = binding::Stack<Fn>::Get(L, 1);
    // The result of Guarded is not used here: the lambda's zero is no result count for Lua, which
    // gets its count from the final return.
    Guarded(L, [&] {
        AvatarManager::GetAndroidImei(Callback<std::string>(fn));
        return 0;
    });
    lua_pushliteral(L, "");
    return 1;
}

// The constructor creates the object under shared ownership, while the level itself is read
// through a static and needs no instance.
void BindBatteryLevel(binding::Registry& reg) {
    ClassBuilder<BatteryLevel>(reg, "BatteryLevel")
        .Constructor(+[] { return std::make_shared<BatteryLevel>(); })
        .Static("GetBatteryLevel", &BatteryLevel::GetBatteryLevel);
}

// Script callbacks pass through Callback, whose template argument must match the value the service
// delivers: a shared sprite, a shared texture or a string. A nil function therefore reaches the
// service as an empty callback. Opening the camera or photos and asking for the IMEI are static;
// uploads, downloads and cache work need the manager instance.
void BindAvatarManager(binding::Registry& reg) {
    using A = AvatarManager;
    using Sprite = std::shared_ptr<engine::Sprite>;
    ClassBuilder<A, Manager>(reg, "AvatarManager")
        .Static(
            "OpenCamera",
            +[](const std::string& name, Fn fn) { A::OpenCamera(name, Callback<Sprite>(fn)); })
        .Static(
            "OpenPhoto",
            +[](const std::string& name, Fn fn) { A::OpenPhoto(name, Callback<Sprite>(fn)); })
        .Static(
            "GetAndroidImei", +[](Fn fn) { A::GetAndroidImei(Callback<std::string>(fn)); })
        .Method(
            "UploadAvatar", +[](A& a, const std::string& name, const std::string& url,
                                Fn fn) { a.UploadAvatar(name, url, Callback<Sprite>(fn)); })
        .Method(
            "TryDownloadAvatar",
            +[](A& a, const std::string& name, const std::string& url, Fn fn,
                std::optional<bool> noSecWww) {
                // An empty optional turns into false, so leaving the flag unset is the same as
                // passing false.
                a.TryDownloadAvatar(name, url, Callback<Sprite>(fn), noSecWww.value_or(false));
            })
        .Method(
            "DownloadAvatarNoCache",
            +[](A& a, const std::string& name, const std::string& url, Fn fn,
                std::optional<bool> noSecWww) {
                a.DownloadAvatarNoCache(name, url, Callback<Sprite>(fn), noSecWww.value_or(false));
            })
        .Method("ClearCache", &A::ClearCache)
        .Method("IsAvatarExsit", &A::IsAvatarExsit)
        .Method(
            "CheckAvatar", +[](A& a, const std::string& name,
                               Fn fn) { a.CheckAvatar(name, Callback<Sprite>(fn)); })
        .Method(
            "SaveTex",
            +[](A& a, int x, int y, int width, int height, Fn fn) {
                a.SaveTex(x, y, width, height, Callback<std::shared_ptr<engine::Texture>>(fn));
            })
        .Method(
            "ChangeTex2DToSprite",
            +[](A&, SharedArg<engine::Texture> texture) {
                // A missing texture is reported as an exception before the conversion is called.
                if (!texture.ptr) {
                    throw std::invalid_argument("ChangeTex2DToSprite: no texture");
                }
                // The conversion is a static function, yet it is registered as a method, so
                // scripts call it on the manager although the instance is not used.
                return A::ChangeTex2DToSprite(texture.ptr);
            })
        .Method(
            "WriteTex2DToJPG",
            +[](A& a, engine::Texture* texture, int quality, const std::string& name) {
                // The pointer is tested first because the call below dereferences it to form a
                // reference, which is undefined for null.
                if (texture == nullptr) {
                    throw std::invalid_argument("WriteTex2DToJPG: no texture");
                }
                a.WriteTex2DToJPG(*texture, quality, name);
            });
}

// Only GetDeviceToken reaches the PushManager. The three notification methods share Ignore, so
// scripts may call them with any arguments and nothing is scheduled.
void BindPushManager(binding::Registry& reg) {
    ClassBuilder<PushManager, Manager>(reg, "PushManager")
        .Method("NotificationMessage", &Ignore)
        .Method("IOSNotificationMessage", &Ignore)
        .Method(
            "GetDeviceToken", +[](PushManager& p) { return p.GetDeviceToken(); })
        .Method("AddNotificationMessage", &Ignore);
}

// Most SDK calls are static and registered by direct pointer, so their script signatures follow
// the host declarations. WXShareUrl, WXSharePic and the two properties need the manager instance.
// The property setters just assign the fields, so setting xmInited from a script starts nothing by
// itself.
void BindPaymentManager(binding::Registry& reg) {
    using P = PaymentManager;
    ClassBuilder<P, Manager>(reg, "PaymentManager")
        .Static("HasWXInstalled", &P::HasWXInstalled)
        .Static("OpenWXLogin", &P::OpenWXLogin)
        .Static("OpenWXPay", &P::OpenWXPay)
        .Static("OpenAppStorePay", &P::OpenAppStorePay)
        .Method("WXShareUrl", &P::WXShareUrl)
        .Method("WXSharePic", &P::WXSharePic)
        .Static("FinishAppStorePay", &P::FinishAppStorePay)
        .Static("CheckOldAppPay", &P::CheckOldAppPay)
        .Static("YsdkGuestLogin", &P::YsdkGuestLogin)
        .Static("OpenYsdkPay", &P::OpenYsdkPay)
        .Static("GetYsdkLoginInfo", &P::GetYsdkLoginInfo)
        .Static("TapTapLogin", &P::TapTapLogin)
        .Static("XMLogin", &P::XMLogin)
        .Static("RegisterXMLogout", &P::RegisterXMLogout)
        .Static("XMUploadUserInfo", &P::XMUploadUserInfo)
        .Static("XMPay", &P::XMPay)
        .Static("RegisterXMExitConfirmCB", &P::RegisterXMExitConfirmCB)
        .Static("RegisterXMExitCB", &P::RegisterXMExitCB)
        .Property(
            "xmInited", +[](P& p) { return p.xmInited; }, +[](P& p, bool v) { p.xmInited = v; })
        .Property(
            "xmChannel", +[](P& p) { return p.xmChannel; },
            +[](P& p, std::string v) { p.xmChannel = std::move(v); });
}

// Both calls are static and need no component instance. Scripts look them up by the quoted
// strings, so renaming a host method leaves the script name as it is.
void BindClipBoard(binding::Registry& reg) {
    ClassBuilder<ClipBoard, engine::Component>(reg, "ClipBoard")
        .Static("CopyToClipboard", &ClipBoard::CopyToClipboard)
        .Static("ReadFromClipborad", &ClipBoard::ReadFromClipborad);
}

}  // namespace Corvane
