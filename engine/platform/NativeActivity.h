#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// The phone's native activity: the platform side that holds the login, payment and sharing
// SDKs, the camera and photo picker, the device identifier and the clipboard. The host
// calls one of its methods by name with strings, 32-bit integers and booleans and gets
// nothing, an int or a string back; what takes time comes back later as a named message
// to the scene object "GameManager", delivered on the main thread like every named message.
//
// Three implementations stand behind this interface: the built-in stand-in that answers
// like a device would (StandInActivity), an external process spoken to in JSON lines
// (ProcessActivity), and a recording fake for tests (RecordingActivity).
namespace engine {

using ActivityArg = std::variant<std::string, std::int32_t, bool>;
using ActivityArgs = std::vector<ActivityArg>;

// What a method returns.
enum class ActivityReturn { Nothing, Int, String };
using ActivityResult = std::variant<std::monostate, std::int32_t, std::string>;

// A call that failed: the method is missing, the native side raised an error, or the
// activity is gone or answered something unreadable.
class ActivityError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class NativeActivity {
  public:
    // Where the activity's messages go.
    static constexpr const char* kMessageTarget = "GameManager";

    virtual ~NativeActivity() = default;

    // Calls `method`; the result is of the asked kind. Throws ActivityError.
    virtual ActivityResult Call(const std::string& method, const ActivityArgs& args,
                                ActivityReturn returns) = 0;

    void CallVoid(const std::string& method, const ActivityArgs& args = {});
    std::int32_t CallInt(const std::string& method, const ActivityArgs& args = {});
    std::string CallString(const std::string& method, const ActivityArgs& args = {});

    // The installed activity, as a handle the caller keeps for one call; null when the
    // program has none.
    static std::shared_ptr<NativeActivity> Current();
    // Installs `activity` (null: none), releasing the previous one.
    static void Install(std::shared_ptr<NativeActivity> activity);

    // "Method("text", 3, true)": a call as logs and errors show it.
    static std::string Describe(const std::string& method, const ActivityArgs& args);
    static const char* ReturnName(ActivityReturn returns);

  protected:
    // Queues a message back to kMessageTarget; thread-safe.
    static void SendMessage(std::string method, std::optional<std::string> arg);
};

}  // namespace engine
