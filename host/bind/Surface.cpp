#include "host/bind/Surface.h"

namespace Corvane {

void BindSurface(binding::LuaState& state) {
    binding::Registry reg(state);

    reg.BeginModule("");
    BindCrypt(reg);
    BindGlobalShell(reg);
    BindEngine(reg);

    reg.BeginModule("Corvane");
    BindProto(reg);
    BindUtil(reg);
    BindAppConst(reg);
    BindLuaHelper(reg);
    BindLuaManager(reg);
    BindResourceManager(reg);

    reg.Finish();
}

}  // namespace Corvane
