#pragma once

#include <functional>
#include <string>

// Device queries with deterministic values for the emulated platforms, plus the few
// device actions the host triggers (vibration, the system copy buffer), observable by tests.
namespace engine {

enum class NetworkReachability { NotReachable, ViaCarrier, ViaLocalArea };

class Device {
  public:
    // A fixed model string per emulated platform.
    static std::string Model();
    // A fixed operating-system description per emulated platform.
    static std::string OperatingSystem();
    // 32 lower-case hex digits derived from the persistent directory: the same for every
    // run with the same directory, different for different directories.
    static std::string UniqueIdentifier();

    // ViaLocalArea unless a test set something else.
    static NetworkReachability Reachability();
    static void SetReachability(NetworkReachability reachability);

    // Vibrates once; counted so tests can observe it.
    static void Vibrate();
    static int VibrateCount();

    // The system copy buffer (clipboard) of platforms without a native one: kept in memory,
    // or wherever a route sends it (a desktop window's system clipboard while it is open).
    static std::string CopyBuffer();
    static void SetCopyBuffer(std::string text);
    // Sends the copy buffer to `read` and `write` instead of memory; both empty: back to
    // memory, which holds what it held before the route.
    static void RouteCopyBuffer(std::function<std::string()> read,
                                std::function<void(std::string)> write);

    // Back to the defaults (local-area reachability, no vibrations, empty copy buffer).
    static void ResetForTests();
};

}  // namespace engine
