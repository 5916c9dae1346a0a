#include "host/network/SocketCommand.h"

#include <any>
#include <memory>

#include "binding/core/Stack.h"
#include "host/framework/Facade.h"
#include "host/network/ByteBuffer.h"
#include "host/network/NetworkEventQueue.h"
#include "host/shell/LuaManager.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

void SocketCommand::Execute(IMessage& message) {
    const auto* event = std::any_cast<NetworkEvent>(&message.Body());
    if (event == nullptr) {
        return;  // no body (or not a network event): nothing to hand on
    }
    LuaManager* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    if (host == nullptr || host->lua == nullptr) {
        return;  // no script host: the event is dropped
    }
    // Scripts share the buffer; the host never closes it. No data gives an empty buffer.
    auto buffer = std::make_shared<ByteBuffer>(event->data);
    lua_State* L = host->lua->L();
    binding::Stack<std::shared_ptr<ByteBuffer>>::Push(L, buffer);
    binding::LuaRef scriptBuffer(L, -1);
    lua_pop(L, 1);
    Util::CallMethod("Network", "OnSocket",
                     {binding::Value(static_cast<double>(event->code)), std::move(scriptBuffer)});
}

}  // namespace Corvane
