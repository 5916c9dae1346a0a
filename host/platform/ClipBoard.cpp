/*
 * Chooses the clipboard by the platform kind, asked anew at each call, and reads the battery
 * charge from a file on Android. Nothing is kept between calls. Callers of the clipboard read
 * cannot tell an error from empty text, as both give an empty string.
 */
#include "host/platform/ClipBoard.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>

#include "engine/log/Log.h"
#include "engine/platform/Device.h"
#include "engine/platform/Platform.h"
#include "host/platform/Activity.h"

namespace Corvane {

void ClipBoard::CopyToClipboard(const std::string& input) {
    switch (engine::Platform::Kind()) {
        case engine::PlatformKind::Android:
            if (auto activity = AndroidActivity()) {
                activity->CallVoid("TextToClipboard", {input});
            }
            return;
        case engine::PlatformKind::IPhone:
            return;
        default:
            engine::Device::SetCopyBuffer(input);
    }
}

std::string ClipBoard::ReadFromClipborad() {
    switch (engine::Platform::Kind()) {
        case engine::PlatformKind::Android:
            try {
                auto activity = AndroidActivity();
                return activity != nullptr ? activity->CallString("GetText") : std::string();
            } catch (const std::exception&) {
                return {};
            }
        case engine::PlatformKind::IPhone:
            return {};
        default:
            return engine::Device::CopyBuffer();
    }
}

float BatteryLevel::GetBatteryLevel() {
    if (engine::Platform::Kind() != engine::PlatformKind::Android) {
        return 100;
    }
    const std::string path = engine::Platform::SystemFile(kCapacityFile);
    std::string why;
    // Read directly: the one line below is all a failure logs.
    std::ifstream in(path, std::ios::binary);
    // Reading up to a NUL takes in line breaks too. An empty file makes getline fail, so it is
    // logged as unreadable.
    std::string text;
    if (in && std::getline(in, text, '\0') && !in.bad()) {
        const std::string_view ws = " \t\r\n\v\f";
        std::string_view s = text;
        // For white space alone, npos is cut to the size and s becomes empty; below, npos + 1
        // wraps to 0 and nothing more is removed. For "87\n" the last digit is at 1, so 3 - 2 = 1
        // character goes.
        s.remove_prefix(std::min(s.find_first_not_of(ws), s.size()));
        s.remove_suffix(s.size() - (s.find_last_not_of(ws) + 1));
        int value = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // The end check refuses trailing text: "87%" parses as 87 but stops before the percent
        // sign.
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) {
            return static_cast<float>(value);
        }
        why = "\"" + std::string(s.substr(0, 40)) + "\" is not an integer";
    } else {
        why = "cannot read " + path;
    }
    engine::log::Info("Failed to read battery power; " + why);
    return 0;
}

}  // namespace Corvane
