// Util's hit tests, device and network information, files and log.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "engine/core/SceneObject.h"
#include "engine/log/Log.h"
#include "engine/physics/Camera.h"
#include "engine/physics/Layers.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Device.h"
#include "engine/platform/FileSystem.h"
#include "engine/ui/LayoutRect.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

// pos against corners ordered bottom-left, top-left, top-right, bottom-right.
bool InCorners(engine::Vec2 pos, const std::array<engine::Vec3, 4>& corners) {
    // Takes the left and bottom edges from the first corner, the right edge from the last and the
    // top edge from the second, so the rectangle is assumed to be unrotated. Points on an edge
    // count as inside.
    return pos.x >= corners[0].x && pos.x <= corners[3].x && pos.y >= corners[0].y &&
           pos.y <= corners[1].y;
}

std::string TrimSpace(const std::string& s) {
    const char* kSpace = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(kSpace);
    // All blank: leave before the substr below, whose start would be npos and make it throw.
    if (first == std::string::npos) {
        return {};
    }
    // For a space, "ab" and a newline, first is 1 and the last kept index is 2, so the length is 2
    // - 1 + 1 = 2.
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// GetMacAddress() reads this on every call, so a changed path takes effect at the next one.
std::string Util::MacAddressFile = "/sys/class/net/wlan0/address";

bool Util::WorldPosInRect(engine::Vec2 pos, const engine::LayoutRect& rect) {
    return InCorners(pos, rect.GetWorldCorners());
}

bool Util::WorldPosInRectRotated(engine::Vec2 pos, const engine::LayoutRect& rect) {
    return rect.ContainsPlanePoint(pos);
}

engine::SceneObject* Util::Click3DObject(engine::Vec2 screenPos, const engine::Camera& camera,
                                         float distance) {
    const engine::Ray ray = camera.ScreenPointToRay(screenPos.x, screenPos.y);
    // The mask limits the ray to the "3D" layer; a miss within the distance gives null.
    std::optional<engine::RaycastHit> hit =
        engine::Physics::Raycast(ray, distance, engine::Layers::GetMask({"3D"}));
    return hit ? hit->collider->sceneObject() : nullptr;
}

void Util::ShakeScreen() {
    engine::Device::Vibrate();
}

std::string Util::GetDeviceType() {
    return engine::Device::Model();
}

std::string Util::GetOperatingSystem() {
    return engine::Device::OperatingSystem();
}

std::string Util::GetDeviceUniqueIdentifier() {
    return engine::Device::UniqueIdentifier();
}

std::string Util::GetSystemVersion() {
    return CORVANE_VERSION;
}

std::string Util::GetIdfa() {
    return engine::Device::UniqueIdentifier();
}

std::string Util::GetAddressIP() {
    std::array<char, 256> name{};
    // One byte less than the array is offered, so the last stays zero and a name cut to fit still
    // ends in NUL.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.data(), nullptr, &hints, &found) != 0) {
        return {};
    }
    std::string last;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr) {
            continue;
        }
        std::array<char, INET_ADDRSTRLEN> text{};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) != nullptr) {
            // There is no early exit: each address that converts overwrites the one before, so the
            // last in the resolver's order is returned, or an empty string when none converts.
            last = text.data();
        }
    }
    freeaddrinfo(found);
    return last;
}

std::string Util::GetMacAddress() {
    // An unreadable file gives an empty string here, where GetFileText() throws; trimming drops
    // the line end around the address.
    std::optional<std::string> content = engine::fs::ReadFile(MacAddressFile);
    return content ? TrimSpace(*content) : std::string();
}

bool Util::NetAvailable() {
    return engine::Device::Reachability() != engine::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
    return engine::Device::Reachability() == engine::NetworkReachability::ViaLocalArea;
}

std::string Util::GetFileText(const std::string& path) {
    std::optional<std::string> content = engine::fs::ReadFile(path);
    if (!content) {
        throw std::runtime_error("GetFileText: cannot read '" + path + "'");
    }
    return *content;
}

void Util::Log(const std::string& text) {
    engine::log::Info(text);
}

void Util::LogWarning(const std::string& text) {
    engine::log::Warning(text);
}

void Util::LogError(const std::string& text) {
    engine::log::Error(text);
}

}  // namespace Corvane
