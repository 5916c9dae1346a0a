#include "host/network/NetworkManager.h"

#include <any>

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/log/Log.h"
#include "host/framework/Facade.h"
#include "host/network/SocketCommand.h"
#include "host/shell/NotiConst.h"
#include "host/shell/Util.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(NetworkManager, netManager, m_NetMgr, ManagerName::Network)

// Creatable by type name, as components are from templates and scripts.
[[maybe_unused]] static const bool kRegistered =
    engine::ComponentRegistry::Register<NetworkManager>(std::vector<engine::ComponentField>{});

std::mutex& NetworkManager::m_lockObject() {
    return NetworkEventQueue::m_lockObject();
}

std::deque<NetworkEvent>& NetworkManager::mEvents() {
    return NetworkEventQueue::mEvents();
}

::SocketClient& NetworkManager::SocketClient() {
    if (!socket) {
        socket = std::make_unique<::SocketClient>(engine::Application::Instance().io(),
                                                  &NetworkEventQueue::AddEvent,
                                                  &NetworkEventQueue::AddEvents);
        socket->OnRegister();
    }
    return *socket;
}

::UdpSocketClient& NetworkManager::UdpSocketClient() {
    if (!m_udpSocketClient) {
        m_udpSocketClient = std::make_unique<::UdpSocketClient>(&NetworkEventQueue::AddEvent);
    }
    return *m_udpSocketClient;
}

void NetworkManager::OnCreate() {
    SocketClient();
    UdpSocketClient();
    // Start-up registers the command before it adds the managers. A manager created
    // without it (the script sandbox, a scene that adds one) would otherwise drop every
    // event unseen.
    AppFacade& facade = AppFacade::Instance();
    if (!facade.HasCommand(NotiConst::DISPATCH_MESSAGE)) {
        facade.RegisterCommand(NotiConst::DISPATCH_MESSAGE,
                               CommandType::Of<SocketCommand>("SocketCommand"));
    }
}

void NetworkManager::OnFrame() {
    DispatchEvents();
}

size_t NetworkManager::DispatchEvents() {
    // Events queued while a script handles one (or by another thread meanwhile) are
    // delivered in the same pass. A handler that throws leaves the rest queued, in order,
    // for the next pass.
    return NetworkEventQueue::DispatchAll([](NetworkEvent&& event) {
        AppFacade::Instance().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(event));
    });
}

void NetworkManager::OnPause(bool paused) {
    CallMethod("OnApplicationPause", {binding::Value(paused)});
}

void NetworkManager::OnDestroyed() {
    if (socket) {
        socket->OnRemove();
    }
    if (m_udpSocketClient) {
        m_udpSocketClient->Close();
    }
    engine::log::Info("~NetworkManager was destroy");
}

void NetworkManager::OnInit() {
    CallMethod("Start");
}

void NetworkManager::Unload() {
    CallMethod("Unload");
}

std::optional<std::vector<binding::Value>> NetworkManager::CallMethod(
    const std::string& func, const std::vector<binding::Value>& args) {
    return Util::CallMethod("Network", func, args);
}

void NetworkManager::AddEvent(int code, std::optional<std::vector<uint8_t>> data) {
    NetworkEventQueue::AddEvent(code, std::move(data));
}

void NetworkManager::SendConnect() {
    SocketClient().SendConnect();
}

void NetworkManager::Close() {
    SocketClient().Close();
}

uint32_t NetworkManager::SendMessage(ByteBuffer& buffer) {
    return SocketClient().SendMessage(buffer);
}

void NetworkManager::RawSendMessage(ByteBuffer& buffer) {
    SocketClient().RawSendMessage(buffer);
}

void NetworkManager::UdpConnect(const std::string& ip, int port) {
    UdpSocketClient().Connect(ip, port);
}

void NetworkManager::SendUdpMessage(ByteBuffer& buffer) {
    UdpSocketClient().SendMessage(buffer.ToBytes());
}

bool NetworkManager::connected() const {
    return socket && socket->connected();
}

}  // namespace Corvane
