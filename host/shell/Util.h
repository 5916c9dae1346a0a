#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/core/Refs.h"

namespace engine {
class Camera;
class LayoutRect;
class SceneObject;
class WebRequest;
struct Vec2;
}  // namespace engine

namespace Corvane {

// Static helpers for the host and the scripts: data paths, the primitives that call into
// scripts by name, conversions, random numbers, the device clock, hit tests, device
// information, file and log access, and web requests with custom headers.
class Util {
  public:
    // The data directory, ending in "/"; computed once on first use.
    static const std::string& DataPath();
    // The package content directory + "/" (on Android readable only by web requests).
    static std::string AppContentPath();
    static std::string GetStreamingPath() { return AppContentPath(); }
    // "file://" + DataPath(): the base URL of bundles in the data directory.
    static std::string GetRelativePath();
    static bool IsFileInDataPath(const std::string& name);
    // Editor sanity check: 0 outside the editor; -1 without packaged content; -2 without
    // the binding's generated sources below FrameworkRoot.
    static int CheckRuntimeFile();

    // Calls the global script function module.func; null without a script host or when
    // the function is missing.
    static std::optional<std::vector<binding::Value>> CallMethod(
        const std::string& module, const std::string& func,
        const std::vector<binding::Value>& args);
    static std::optional<binding::LuaFunction> GetLuaFunction(const std::string& module,
                                                              const std::string& func);
    static void ClearMemory();
    static long GetLuaObjectCount();

    // Conversions. A number is rounded to the nearest integer, halves to even; a string
    // is parsed as a decimal number; nil is 0 and a boolean 0 or 1. Anything else, a
    // string that is not a number, or a value out of the result's range throws.
    static int Int(const binding::Value& o);
    static std::int64_t Long(const binding::Value& o);
    // Rounded to 2 decimals, halves to even (same inputs as Int).
    static double Float(const binding::Value& o);

    // The engine's random numbers: [min, max) for integers, [min, max] for reals.
    static int Random(int min, int max);
    static double Random(double min, double max);
    // The part of `uid` after its last "_" (all of it when it has none).
    static std::string Uid(const std::string& uid);

    // The device clock (see DeviceClock): milliseconds since 1970-01-01 UTC, truncated;
    // seconds with a fraction at 100 ns resolution; whole seconds.
    static std::int64_t GetMilliSeconds();
    static double GetSkynetSeconds();
    static double GetUnixTime();
    struct DateTime {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
        int dayOfWeek = 4;  // 0 = Sunday
        int dayOfYear = 1;
    };
    // The local date and time `unix` seconds after 1970-01-01 00:00 UTC.
    static DateTime GetDateTime(double unix);

    // Hit tests. WorldPosInRect compares against the world corners' bounds (bounds
    // included), which is right for rectangles that are not rotated; the rotated test
    // compares in the rectangle's own space.
    static bool WorldPosInRect(engine::Vec2 pos, const engine::LayoutRect& rect);
    static bool WorldPosInRectRotated(engine::Vec2 pos, const engine::LayoutRect& rect);
    // The scene object of the first box on the layer "3D" that the ray from `camera`
    // through the screen point meets within `distance`, or null.
    static engine::SceneObject* Click3DObject(engine::Vec2 screenPos, const engine::Camera& camera,
                                              float distance);
    // Makes the device vibrate once.
    static void ShakeScreen();

    // Device and network information.
    static std::string GetDeviceType();
    static std::string GetOperatingSystem();
    static std::string GetDeviceUniqueIdentifier();
    static std::string GetSystemVersion();  // the application's version
    static std::string GetIdfa();
    // The last IPv4 address the machine's own host name resolves to; "" on any failure.
    static std::string GetAddressIP();
    // The trimmed content of `MacAddressFile`; "" when it cannot be read.
    static std::string GetMacAddress();
    static std::string MacAddressFile;  // "/sys/class/net/wlan0/address"
    static bool NetAvailable();
    static bool IsWifi();

    // The whole file as text (a path of the engine's file layer); throws when it cannot
    // be read.
    static std::string GetFileText(const std::string& path);
    static void Log(const std::string& text);
    static void LogWarning(const std::string& text);
    static void LogError(const std::string& text);
    static bool CheckEnvironment() { return true; }

    // A GET of `url` sent to the address `ip` (optionally with ":port") instead of the
    // URL's host; the "Host" header and an https certificate check are for the URL's
    // host. Throws, making no request, when the URL has no "/" after its host.
    static std::shared_ptr<engine::WebRequest> CreateHostWWW(const std::string& url,
                                                             const std::string& ip);
    // The request-header table of PostWWWHeader: emptied, added to (a name already
    // present, in any case, throws), and read.
    static void BeginWWWHeader();
    static void PushWWWHeader(const std::string& key, const std::string& value);
    static const std::vector<std::pair<std::string, std::string>>& WWWHeaders();
    // A POST of `json` to `url` with the table's headers (the table is kept).
    static std::shared_ptr<engine::WebRequest> PostWWWHeader(const std::string& url,
                                                             const std::string& json);

    // Forgets the computed data directory (tests switch platforms between cases).
    static void ResetDataPath();

  private:
    static std::string m_DataPath;
};

}  // namespace Corvane
