#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "binding/core/LuaState.h"
#include "binding/core/Registry.h"

namespace engine {
class Component;
class LayoutRect;
class Transform;
class TweenCallback;
}  // namespace engine

namespace Corvane {

// Registers every host class scripts may use into `state`, in the surface's order:
// the global-scope classes first, then the module Corvane.
void BindSurface(binding::LuaState& state);

// One registration function per group, each in its own file of this folder.
void BindCrypt(binding::Registry& reg);
// The scene helpers (BindScene.cpp).
void BindDrawLines(binding::Registry& reg);
void BindVectorFunction(binding::Registry& reg);
void BindCustomRichText(binding::Registry& reg);
void BindGameChooseRotation(binding::Registry& reg);
void BindAniEventHandler(binding::Registry& reg);
void BindPageView(binding::Registry& reg);
void BindClosePopupOnBg(binding::Registry& reg);
// The paged and recycled scroll views (BindScrollViews.cpp).
void BindScrollViewHelper(binding::Registry& reg);  // ScrollViewHelper, ScrollItemView
void BindRecyclingList(binding::Registry& reg);     // inside module Engine
void BindEffectDuration(binding::Registry& reg);
void BindConfForLua(binding::Registry& reg);
void BindTreeView(binding::Registry& reg);  // TreeViewControl, TreeViewItem, TreeViewData
// The platform services (BindPlatform.cpp), each at its place in the order.
void BindBatteryLevel(binding::Registry& reg);
void BindAvatarManager(binding::Registry& reg);
void BindPushManager(binding::Registry& reg);
void BindPaymentManager(binding::Registry& reg);
void BindClipBoard(binding::Registry& reg);
void BindPictures(binding::Registry& reg);  // Engine.Texture, Engine.Sprite
// Util.GetIdfaOrImei(function): the avatar service's identifier request; "" at once.
int UtilGetIdfaOrImei(lua_State* L);
// The boot's classes (BindBoot.cpp), each at its place in the order.
void BindMain(binding::Registry& reg);
void BindGameManager(binding::Registry& reg);
void BindPanelManager(binding::Registry& reg);
void BindSoundManager(binding::Registry& reg);
void BindTimerManager(binding::Registry& reg);
void BindGlobalShell(binding::Registry& reg);  // NotiConst, View, Base, Manager
void BindEngine(binding::Registry& reg);       // module Engine (enters it itself)
void BindText(binding::Registry& reg);         // text labels, inside module Engine
void BindPreferences(binding::Registry& reg);  // inside module Engine
void BindAudio(binding::Registry& reg);        // inside module Engine
void BindAnimation(binding::Registry& reg);    // inside module Engine
void BindTweening(binding::Registry& reg);     // module Tweening (enters it itself)
// The tween makers and operations (BindTween.cpp) on the engine classes that carry them.
void AddComponentTweens(binding::ClassBuilder<engine::Component>& component);
void AddTransformTweens(binding::ClassBuilder<engine::Transform, engine::Component>& transform);
void AddLayoutRectTweens(binding::ClassBuilder<engine::LayoutRect, engine::Transform>& rect);
// Util.GenTweenCallback: a script function as a completion callback of tweens.
std::shared_ptr<engine::TweenCallback> GenTweenCallback(std::function<void()> function);
// The engine's UI, inside module Engine (BindUi.cpp, BindUiWidgets.cpp, BindUiInput.cpp).
void BindUi(binding::Registry& reg);
void BindUiWidgets(binding::Registry& reg);
void BindRenderers(binding::Registry& reg);
void BindUiInput(binding::Registry& reg);
void BindAppConst(binding::Registry& reg);
void BindProto(binding::Registry& reg);
void BindUtil(binding::Registry& reg);
void BindLuaHelper(binding::Registry& reg);
void BindLuaManager(binding::Registry& reg);
void BindResourceManager(binding::Registry& reg);
// The networking classes (BindNetwork.cpp), each at its place in the order.
void BindConverter(binding::Registry& reg);
void BindByteBuffer(binding::Registry& reg);
// The script-driven views and panels (BindPanels.cpp).
void BindLuaBehaviour(binding::Registry& reg);
void BindUIDepth(binding::Registry& reg);  // global scope
// ScreenBlurEffect and BlurData (BindBlur.cpp), global scope.
void BindScreenBlurEffect(binding::Registry& reg);
void BindNetworkManager(binding::Registry& reg);

// Runs `body` and turns a host exception into a Lua error once `body`'s frame is gone.
template <class F>
int Guarded(lua_State* L, F&& body) {
    bool failed = false;
    int results = 0;
    try {
        results = body();
    } catch (const std::exception& e) {
        binding::StoreHostError(e.what());
        failed = true;
    }
    if (failed) {
        binding::RaiseHostError(L);
    }
    return results;
}

// A script call with trailing arguments (module.func(...) style): the Lua arguments from
// `first` on are handed to `call`, and its results are pushed back (nothing when it
// returns none).
template <class F>
int ForwardCall(lua_State* L, int first, F&& call) {
    const std::vector<binding::Value> args = binding::ValuesFrom(L, first);
    return Guarded(L, [&] {
        std::optional<std::vector<binding::Value>> results = call(args);
        if (!results) {
            return 0;
        }
        for (const binding::Value& v : *results) {
            binding::PushValue(L, v);
        }
        return static_cast<int>(results->size());
    });
}

}  // namespace Corvane
