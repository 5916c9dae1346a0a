#pragma once

namespace Corvane {

// Network event codes, the first argument of the scripts' "Network" "OnSocket".
struct Protocal {
    static constexpr int Connect = 101;        // TCP connect succeeded; no data
    static constexpr int Exception = 102;      // TCP connection ended by an error or by Close
    static constexpr int Disconnect = 103;     // closed by the server, or server not reachable
    static constexpr int Message = 104;        // one received frame; data: its body
    static constexpr int MessageFailed = 105;  // a send found no connection; data: the body
    static constexpr int UdpMessage = 106;     // one received UDP datagram; data: the datagram
};

}  // namespace Corvane
