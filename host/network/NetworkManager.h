#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "binding/core/Refs.h"
#include "host/framework/Base.h"
#include "host/network/ByteBuffer.h"
#include "host/network/NetworkEventQueue.h"
#include "host/network/SocketClient.h"
#include "host/network/UdpSocketClient.h"

namespace Corvane {

// The manager through which scripts use the network and through which network results
// reach them. It owns the TCP and UDP clients; both put their events into the one
// process-wide event queue, which this manager drains each frame on the main thread,
// handing every event to the facade as "DispatchMessage".
class NetworkManager : public Manager {
    CORVANE_COMPONENT("NetworkManager")

  public:
    // The TCP client, created at the manager's creation.
    std::unique_ptr<::SocketClient> socket;
    // The network event queue and its lock: one per process, shared by every client.
    static std::mutex& m_lockObject();
    static std::deque<NetworkEvent>& mEvents();
    // The UDP client, created at the manager's creation.
    std::unique_ptr<::UdpSocketClient> m_udpSocketClient;

    // The clients, created on first use.
    ::SocketClient& SocketClient();
    ::UdpSocketClient& UdpSocketClient();

    // Creates the TCP client (and registers it), then the UDP client.
    void OnCreate() override;
    // Delivers every queued event, including those queued while delivering.
    void OnFrame() override;
    // "Network" "OnApplicationPause" with `paused`.
    void OnPause(bool paused) override;
    // Removes the TCP client, closes the UDP client, logs "~NetworkManager was destroy".
    void OnDestroyed() override;

    // "Network" "Start".
    void OnInit();
    // "Network" "Unload".
    void Unload();
    // Calls the script function Network.<func> with `args`; null when it is missing.
    static std::optional<std::vector<binding::Value>> CallMethod(
        const std::string& func, const std::vector<binding::Value>& args = {});
    // Queues one event; callable from any thread.
    static void AddEvent(int code, std::optional<std::vector<uint8_t>> data);

    void SendConnect();
    void Close();
    uint32_t SendMessage(ByteBuffer& buffer);
    void RawSendMessage(ByteBuffer& buffer);
    void UdpConnect(const std::string& ip, int port);
    void SendUdpMessage(ByteBuffer& buffer);
    bool connected() const;

    // Delivers every queued event now (the per-frame step); returns how many.
    static size_t DispatchEvents();
};

}  // namespace Corvane
