/*
 * Checks the device, network, file and log helpers of Util, either against the engine layer
 * beneath them or against files written under the fixture's root folder. The log test replaces the
 * engine's sink and switch, which are shared state, so it has to undo both before it ends.
 */
#include <arpa/inet.h>

#include <fstream>
#include <string>
#include <vector>

#include "UtilFixture.h"
#include "engine/log/Log.h"

namespace {

using Corvane::Util;

TEST_F(UtilTest, DeviceInformationComesFromTheDeviceLayer) {
    EXPECT_EQ(Util::GetDeviceType(), engine::Device::Model());
    EXPECT_EQ(Util::GetOperatingSystem(), engine::Device::OperatingSystem());
    EXPECT_EQ(Util::GetDeviceUniqueIdentifier(), engine::Device::UniqueIdentifier());
    EXPECT_EQ(Util::GetIdfa(), engine::Device::UniqueIdentifier());
    EXPECT_EQ(Util::GetSystemVersion(), CORVANE_VERSION);
    EXPECT_TRUE(Util::CheckEnvironment());

    // Only the difference counts, since earlier calls may already have raised the counter.
    const int before = engine::Device::VibrateCount();
    Util::ShakeScreen();
    EXPECT_EQ(engine::Device::VibrateCount(), before + 1);

    using R = engine::NetworkReachability;
    // The carrier row separates the two questions: the network is available, yet it is not wifi.
    for (auto [reach, available, wifi] :
         {std::tuple{R::ViaLocalArea, true, true}, std::tuple{R::ViaCarrier, true, false},
          std::tuple{R::NotReachable, false, false}}) {
        engine::Device::SetReachability(reach);
        EXPECT_EQ(Util::NetAvailable(), available);
        EXPECT_EQ(Util::IsWifi(), wifi);
    }
}

TEST_F(UtilTest, AddressIPIsAnIPv4AddressOrNothing) {
    const std::string ip = Util::GetAddressIP();
    // A machine may have no address to report, so an empty string passes; inet_pton returns 1 only
    // for a well-formed IPv4 address.
    if (!ip.empty()) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
    }
}

TEST_F(UtilTest, MacAddressIsTheTrimmedFileOrNothing) {
    Util::MacAddressFile = root + "/address";
    EXPECT_EQ(Util::GetMacAddress(), "") << "no file";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(Util::MacAddressFile) << "  02:42:ac:11:00:02\n";
    EXPECT_EQ(Util::GetMacAddress(), "02:42:ac:11:00:02");
    Util::MacAddressFile = root;  // a folder cannot be read as a file
    EXPECT_EQ(Util::GetMacAddress(), "");
}

TEST_F(UtilTest, FileTextIsTheWholeFileAndAMissingFileIsAnError) {
    const std::string path = root + "/text.txt";
    // The carriage return and the non-ASCII bytes must come back unchanged, hence the binary mode
    // when writing.
    const std::string content = "line 1\r\nzweite Zeile\n\xE4\xB8\xAD\xE6\x96\x87";
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_EQ(Util::GetFileText(path), content);
    try {
        Util::GetFileText(root + "/missing.txt");
        FAIL() << "a missing file is an error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "GetFileText: cannot read '" + root + "/missing.txt'");
    }
}

struct Lines {
    std::vector<std::pair<engine::log::Level, std::string>> seen;
    // The user pointer is the Lines object given to SetSink. The text is copied because a view
    // does not keep its characters alive.
    static void Sink(engine::log::Level level, std::string_view text, void* user) {
        static_cast<Lines*>(user)->seen.emplace_back(level, std::string(text));
    }
};

TEST_F(UtilTest, LogFunctionsWriteAtTheirLevelUnderTheGlobalSwitch) {
    Lines lines;
    engine::log::SetSink(&Lines::Sink, &lines);
    const bool wasEnabled = engine::log::Enabled();
    engine::log::SetEnabled(true);
    Util::Log("info");
    Util::LogWarning("warning");
    Util::LogError("error");
    engine::log::SetEnabled(false);
    Util::Log("hidden");
    Util::LogError("hidden");
    engine::log::SetEnabled(wasEnabled);
    // The sink points at the local lines object, so it must be detached before that object goes
    // out of scope.
    engine::log::SetSink(nullptr, nullptr);

    using L = engine::log::Level;
    const std::vector<std::pair<L, std::string>> expected = {
        {L::Info, "info"}, {L::Warning, "warning"}, {L::Error, "error"}};
    EXPECT_EQ(lines.seen, expected);
}

}  // namespace
