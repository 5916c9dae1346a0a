/*
 * Answers device queries with fixed strings picked by Platform::Kind() and with process-wide state
 * held in the anonymous namespace. Reachability and the vibration count are atomics, while the
 * in-memory copy buffer and its two routing callbacks share one mutex. The identifier is an MD5
 * over the persistent directory, so the platform settings must be filled before it is asked for.
 */
#include "engine/platform/Device.h"

#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/platform/Platform.h"

namespace engine {
namespace {

std::atomic<NetworkReachability> g_reachability{NetworkReachability::ViaLocalArea};
std::atomic<int> g_vibrations{0};
std::mutex g_copyMutex;
std::string g_copyBuffer;
std::function<std::string()> g_readCopyBuffer;
std::function<void(std::string)> g_writeCopyBuffer;

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Two digits per byte, high half first: 0xA7 gives "a7", and the 16 bytes of an MD5 give 32
    // digits.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string Device::Model() {
    switch (Platform::Kind()) {
        case PlatformKind::Android:
            return "Corvane Emulated Android Phone";
        case PlatformKind::IPhone:
            return "Corvane Emulated iOS Phone";
        case PlatformKind::EditorMac:
            return "Corvane Emulated Mac";
        case PlatformKind::EditorWindows:
        case PlatformKind::Desktop:
            return "Corvane Emulated PC";
    }
    return "Corvane Emulated PC";
}

std::string Device::OperatingSystem() {
    switch (Platform::Kind()) {
        case PlatformKind::Android:
            return "Android OS 12 / API-31 (emulated)";
        case PlatformKind::IPhone:
            return "iOS 16.0 (emulated)";
        case PlatformKind::EditorMac:
            return "Mac OS X 13.0 (emulated)";
        case PlatformKind::EditorWindows:
        case PlatformKind::Desktop:
            return "Windows 10 64bit (emulated)";
    }
    return "Windows 10 64bit (emulated)";
}

std::string Device::UniqueIdentifier() {
    // Derived rather than stored: nothing is written, and the same directory gives the
    // same identifier in every run, as one install of the game does on a phone.
    std::string dir = Platform::Settings().persistentDir;
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::path p =
            std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
        // If the path cannot be normalised, the directory is hashed as it was spelled.
        if (!ec) {
            dir = p.lexically_normal().generic_string();
            // "/data/app/" and "/data/app" must give one identifier; the size check keeps the root
            // "/" from becoming empty.
            while (dir.size() > 1 && dir.back() == '/') {
                dir.pop_back();
            }
        }
    }
    return Md5Hex("corvane-device:" + dir);
}

NetworkReachability Device::Reachability() {
    return g_reachability.load();
}

void Device::SetReachability(NetworkReachability reachability) {
    g_reachability.store(reachability);
}

void Device::Vibrate() {
    g_vibrations.fetch_add(1);
}

int Device::VibrateCount() {
    return g_vibrations.load();
}

std::string Device::CopyBuffer() {
    std::lock_guard lock(g_copyMutex);
    // The callback runs with g_copyMutex held, so it must not call the copy buffer functions
    // itself: std::mutex is not recursive.
    return g_readCopyBuffer ? g_readCopyBuffer() : g_copyBuffer;
}

void Device::SetCopyBuffer(std::string text) {
    std::lock_guard lock(g_copyMutex);
    if (g_writeCopyBuffer) {
        g_writeCopyBuffer(std::move(text));
    } else {
        g_copyBuffer = std::move(text);
    }
}

void Device::RouteCopyBuffer(std::function<std::string()> read,
                             std::function<void(std::string)> write) {
    std::lock_guard lock(g_copyMutex);
    g_readCopyBuffer = std::move(read);
    g_writeCopyBuffer = std::move(write);
}

void Device::ResetForTests() {
    g_reachability.store(NetworkReachability::ViaLocalArea);
    g_vibrations.store(0);
    // The route goes first; otherwise the empty text below would be sent to the routed writer and
    // the in-memory buffer would keep its old content.
    RouteCopyBuffer({}, {});
    SetCopyBuffer({});
}

}  // namespace engine
