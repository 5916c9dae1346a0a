/*
 * Declares the command line options shared by the runs and carries their values into process-wide
 * settings. AddCommonOptions binds each option to a field of CommonOptions; after parsing,
 * ApplyCommonOptions copies the fields into the platform settings, the Base64 alphabet, the socket
 * limit and the log, and installs the native activity. ReleaseCommonOptions takes the activity out
 * again and leaves the other settings as they are.
 */
#include "apps/corvane/Options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/log/Log.h"
#include "engine/platform/NativeActivity.h"
#include "engine/platform/Platform.h"
#include "engine/platform/ProcessActivity.h"
#include "engine/platform/StandInActivity.h"
#include "host/network/Base64.h"
#include "host/network/SocketClient.h"

namespace corvane_app {
namespace {

// An empty path stays empty, so an option that was not given does not turn into the working
// directory. Normalizing is purely textual: from /home, "a/../x/" becomes "/home/x/" and then
// loses its final slash. The size test keeps the root "/" intact.
std::string Absolute(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    std::string p = std::filesystem::absolute(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    return p;
}

// An empty XDG_DATA_HOME counts as unset. Without HOME the result is relative to the working
// directory, and the caller makes it absolute.
std::string DefaultPersistentDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/corvane";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.local/share/corvane";
}

// The activity of the run: the process or the configured stand-in when asked for, else on
// emulated Android the stand-in with empty answers; other platforms have none.
bool InstallActivity(const CommonOptions& o) {
    std::string why;
    if (!o.activityCommand.empty() && !o.activityConfig.empty()) {
        std::fprintf(stderr, "--activity-cmd and --activity-config exclude each other\n");
        return false;
    }
    std::shared_ptr<engine::NativeActivity> activity;
    if (!o.activityCommand.empty()) {
        activity = engine::ProcessActivity::Start(
            o.activityCommand, std::chrono::milliseconds(o.activityTimeoutMs), why);
    } else if (!o.activityConfig.empty()) {
        // ApplyCommonOptions stores the chosen platform before it calls this function, which the
        // order of its steps must preserve.
        activity = engine::StandInActivity::FromFile(o.activityConfig, why);
    } else if (engine::Platform::Kind() == engine::PlatformKind::Android) {
        activity = std::make_shared<engine::StandInActivity>();
    } else {
        return true;
    }
    if (!activity) {
        std::fprintf(stderr, "native activity: %s\n", why.c_str());
        return false;
    }
    engine::NativeActivity::Install(std::move(activity));
    return true;
}

}  // namespace

// Reads "1280x720" by splitting at the first lower-case x. Both sides must be whole numbers from 1
// to kMaxWindowSide, and width and height change only when both are.
bool ParseWindowSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return false;
    }
    auto number = [](std::string_view digits, int& out) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // Requiring the end pointer to reach the end of the text rejects leftovers: in "12x34x5"
        // the second part is "34x5" and parsing stops at its x. Empty text, overflow and, through
        // the lower bound, negative numbers fail as well.
        return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
               out >= 1 && out <= kMaxWindowSide;
    };
    int w = 0, h = 0;
    if (!number(text.substr(0, x), w) || !number(text.substr(x + 1), h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

void ReleaseCommonOptions() {
    engine::NativeActivity::Install(nullptr);
}

// The options write straight into o while the app parses, so o must stay alive until then. Nothing
// takes effect in the engine before ApplyCommonOptions.
void AddCommonOptions(CLI::App& app, CommonOptions& o) {
    app.add_option("--platform", o.platform, "Emulated platform")
        ->check(CLI::IsMember({"android", "ios", "editor-mac", "editor-win", "desktop"}))
        ->capture_default_str();
    app.add_option("--persistent-dir", o.persistentDir,
                   "Per-install writable directory (default: $XDG_DATA_HOME/corvane)");
    app.add_option("--content-dir", o.contentDir, "Package content directory (read-only)");
    app.add_option(
        "--framework-root", o.frameworkRoot,
        "Application data directory of the editor platforms (FrameworkRoot is DIR/Corvane)");
    app.add_option("--drive-root", o.driveRoot,
                   "Folder standing in for the c:/ drive (default: inside the persistent dir)");
    app.add_option("--engine-version", o.engineVersion,
                   "Report this engine version instead of the built one");
    app.add_option("--ca-file", o.caFile,
                   "Extra trusted CA certificates (PEM) for HTTPS web requests");
    app.add_option("--builtin-dir", o.builtinDir,
                   "The engine's built-in resources (audio clips, materials) of the package");
    app.add_option("--log-file", o.logFile, "Also append the log to this file");
    // No check is attached here; a bad alphabet is reported when ApplyCommonOptions sets it.
    app.add_option("--base64-alphabet", o.base64Alphabet,
                   "The Base64 alphabet shared with the game server: a permutation of the 64 "
                   "standard characters (default: the standard order)");
    app.add_option("--max-frame-bytes", o.maxFrameBytes,
                   "Longest message body the game server may announce in a frame; a longer one "
                   "ends the connection with event 102 (default: 64 MiB)")
        ->check(CLI::PositiveNumber);
    app.add_option("--activity-config", o.activityConfig,
                   "The built-in native activity answers as this JSON file says (docs/platform.md)")
        ->check(CLI::ExistingFile);
    app.add_option("--activity-cmd", o.activityCommand,
                   "The native activity is this shell command, spoken to in JSON lines over its "
                   "standard input and output (docs/platform.md)");
    app.add_option("--activity-timeout", o.activityTimeoutMs,
                   "Milliseconds a call waits for the --activity-cmd process to answer")
        ->check(CLI::Range(1, 60000))
        ->capture_default_str();
    app.add_option("--sys-root", o.sysRoot,
                   "Folder standing in for / when reading device status files such as the "
                   "battery capacity");
    app.add_option("--frames", o.frames, "Stop after N frames")->check(CLI::NonNegativeNumber);
    app.add_flag("--realtime", o.realtime,
                 "Pace frames to the wall clock instead of running them back to back");
    app.add_flag("--window", o.window,
                 "Play in a desktop window, paced to the display, with its mouse, touch, keyboard "
                 "and text input; closing it ends the run");
    // A function option, because one text fills two fields. The thrown ValidationError is reported
    // by CLI11 like any other parse error, and the fields keep their previous values.
    app.add_option_function<std::string>(
           "--window-size",
           [&o](const std::string& text) {
               if (!ParseWindowSize(text, o.windowWidth, o.windowHeight)) {
                   throw CLI::ValidationError("--window-size",
                                              "expected WIDTHxHEIGHT in pixels, each 1 to " +
                                                  std::to_string(kMaxWindowSide) + ", not " + text);
               }
           },
           "Client area of the --window in pixels (default 1280x720)")
        ->type_name("WxH");
    app.add_option("--screenshot", o.screenshot,
                   "Draw frames offscreen and write frame --screenshot-frame as a PNG here");
    app.add_option("--screenshot-frame", o.screenshotFrame,
                   "The frame --screenshot writes, counted from 1")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
}

// Applies the parsed options step by step and stops at the first failure with a message on stderr.
// Settings made before that point remain in place.
bool ApplyCommonOptions(const CommonOptions& o) {
    engine::PlatformSettings& s = engine::Platform::Settings();
    if (!engine::Platform::Parse(o.platform, s.kind)) {
        std::fprintf(stderr, "unknown platform %s\n", o.platform.c_str());
        return false;
    }
    s.persistentDir = Absolute(o.persistentDir.empty() ? DefaultPersistentDir() : o.persistentDir);
    s.contentDir = Absolute(o.contentDir);
    s.appDataDir = Absolute(o.frameworkRoot);
    s.driveRoot = Absolute(o.driveRoot);
    s.builtinDir = Absolute(o.builtinDir);
    s.engineVersion = o.engineVersion;
    s.caFile = Absolute(o.caFile);
    // A window is watched by a person: game time follows the wall clock.
    s.realtime = o.realtime || o.window;
    std::error_code ec;
    // An existing directory is not an error, so repeated runs pass.
    std::filesystem::create_directories(s.persistentDir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create the persistent directory %s: %s\n",
                     s.persistentDir.c_str(), ec.message().c_str());
        return false;
    }
    if (!o.base64Alphabet.empty()) {
        // SetAlphabet reports a string it rejects by throwing; the exception is turned into a
        // message and a false return like the other failures here.
        try {
            Base64::SetAlphabet(o.base64Alphabet);
        } catch (const std::invalid_argument& e) {
            std::fprintf(stderr, "--base64-alphabet: %s\n", e.what());
            return false;
        }
    }
    s.sysRoot = Absolute(o.sysRoot);
    if (!InstallActivity(o)) {
        return false;
    }
    // Set on every call, so leaving the option out restores the default instead of keeping an
    // earlier limit.
    SocketClient::SetMaxFrameBytes(o.maxFrameBytes.value_or(SocketClient::kDefaultMaxFrameBytes));
    if (!o.logFile.empty() && !engine::log::SetFile(o.logFile)) {
        std::fprintf(stderr, "cannot open the log file %s\n", o.logFile.c_str());
        return false;
    }
    return true;
}

}  // namespace corvane_app
