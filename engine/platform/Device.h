#pragma once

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

    // The system copy buffer (clipboard) of platforms without a native one.
    static std::string CopyBuffer();
    static void SetCopyBuffer(std::string text);

    // Back to the defaults (local-area reachability, no vibrations, empty copy buffer).
    static void ResetForTests();
};

}  // namespace engine
