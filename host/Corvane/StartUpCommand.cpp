#include "host/Corvane/StartUpCommand.h"

#include "host/Corvane/LuaManager.h"
#include "host/Corvane/NotiConst.h"
#include "host/framework/Facade.h"

namespace Corvane {

void StartUpCommand::Execute(IMessage&) {
    AppFacade& facade = AppFacade::Instance();
    // Each manager's creation hook runs while it is added, so a manager may rely only
    // on those added before it.
    facade.AddManager<LuaManager>(ManagerName::Lua);
}

}  // namespace Corvane
