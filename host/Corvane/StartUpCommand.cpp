#include "host/Corvane/StartUpCommand.h"

#include "engine/core/SceneObject.h"
#include "host/Corvane/AppView.h"
#include "host/Corvane/GameManager.h"
#include "host/Corvane/LuaManager.h"
#include "host/Corvane/NetworkManager.h"
#include "host/Corvane/NotiConst.h"
#include "host/Corvane/PanelManager.h"
#include "host/Corvane/ResourceManager.h"
#include "host/Corvane/SoundManager.h"
#include "host/Corvane/TimerManager.h"
#include "host/Corvane/Util.h"
#include "host/framework/Facade.h"
#include "host/network/SocketCommand.h"
#include "host/platform/AvatarManager.h"
#include "host/platform/PaymentManager.h"
#include "host/platform/PushManager.h"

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
