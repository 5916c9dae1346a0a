#include "host/shell/StartUpCommand.h"

#include "engine/core/SceneObject.h"
#include "host/assets/PanelManager.h"
#include "host/assets/ResourceManager.h"
#include "host/content/GameManager.h"
#include "host/framework/Facade.h"
#include "host/network/NetworkManager.h"
#include "host/network/SocketCommand.h"
#include "host/platform/AvatarManager.h"
#include "host/platform/PaymentManager.h"
#include "host/platform/PushManager.h"
#include "host/shell/AppView.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/SoundManager.h"
#include "host/shell/TimerManager.h"
#include "host/shell/Util.h"

namespace Corvane {

void StartUpCommand::Execute(IMessage&) {
    // Always true; start-up goes on either way.
    Util::CheckEnvironment();

    // The loading view, when the scene has a "GlobalGenerator".
    if (engine::SceneObject* generator = engine::SceneObject::Find("GlobalGenerator")) {
        generator->AddComponent<AppView>();
    }

    AppFacade& facade = AppFacade::Instance();
    facade.RegisterCommand(NotiConst::DISPATCH_MESSAGE,
                           CommandType::Of<SocketCommand>("SocketCommand"));

    // Each manager's creation hook runs while it is added, so a manager may rely only
    // on those added before it.
    facade.AddManager<LuaManager>(ManagerName::Lua);
    facade.AddManager<PanelManager>(ManagerName::Panel);
    facade.AddManager<SoundManager>(ManagerName::Sound);
    facade.AddManager<TimerManager>(ManagerName::Timer);
    facade.AddManager<NetworkManager>(ManagerName::Network);
    facade.AddManager<ResourceManager>(ManagerName::Resource);
    facade.AddManager<GameManager>(ManagerName::Game);
    facade.AddManager<AvatarManager>(ManagerName::Avatar);
    facade.AddManager<PaymentManager>(ManagerName::Payment);
    facade.AddManager<PushManager>(ManagerName::Push);
}

}  // namespace Corvane
