/*
 * Runs the whole script registration by passing one Registry over the given state to each group's
 * function in turn. The module begun last decides where a group's classes land, so moving a call
 * across a BeginModule changes the name scripts must use.
 */
#include "host/bind/Surface.h"

namespace Corvane {

void BindSurface(binding::LuaState& state) {
    binding::Registry reg(state);

    reg.BeginModule("");
    BindDrawLines(reg);
    BindCrypt(reg);
    BindBatteryLevel(reg);
    BindAvatarManager(reg);
    BindPushManager(reg);
    BindCustomRichText(reg);
    BindGameChooseRotation(reg);
    BindPaymentManager(reg);
    BindAniEventHandler(reg);
    BindPageView(reg);
    BindClosePopupOnBg(reg);
    BindScrollViewHelper(reg);  // ScrollViewHelper, ScrollItemView
    BindTreeView(reg);
    BindClipBoard(reg);
    BindUIDepth(reg);
    BindScreenBlurEffect(reg);
    BindGlobalShell(reg);
    BindEffectDuration(reg);
    // BindEngine and BindTweening enter modules of their own, so their classes do not land in the
    // global scope.
    BindEngine(reg);
    BindTweening(reg);

    reg.BeginModule("Corvane");
    BindVectorFunction(reg);
    BindConfForLua(reg);
    BindMain(reg);
    BindProto(reg);
    BindConverter(reg);
    BindUtil(reg);
    BindAppConst(reg);
    BindLuaHelper(reg);
    BindByteBuffer(reg);
    BindLuaBehaviour(reg);
    BindGameManager(reg);
    BindLuaManager(reg);
    BindPanelManager(reg);
    BindSoundManager(reg);
    BindTimerManager(reg);
    BindNetworkManager(reg);
    BindResourceManager(reg);

    reg.Finish();
}

}  // namespace Corvane
