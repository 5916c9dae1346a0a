// The script-driven network test (tests/lua/network) run by the real player against the
// loopback game test server: the sandbox connects, exchanges frames and datagrams and
// exits 0 when every check passed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "unit/host/network/GameTestServer.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace {

TEST(ScriptExchange, TheNetworkScriptPassesAgainstTheGameTestServer) {
    nettest::GameTestServer server({"--udp"});
    const std::string dir = std::string(CORVANE_TEST_TMP) + "/netmgr/ScriptExchange";
    // Files of an earlier run must not influence this one. Creating the persistent directory also
    // creates its parent, where the output file goes.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/persistent");
    const std::string output = dir + "/output.txt";

    std::vector<std::string> args = {
        CORVANE_EXE,        "lua",     std::string(CORVANE_SOURCE_DIR) + "/tests/lua/network",
        "--frames",         "2000000", "--persistent-dir",
        dir + "/persistent"};
    // The ports are put ahead of the inherited variables, so a lookup scanning from the front
    // finds these even if the same names were already set.
    std::vector<std::string> env = {"GAME_TEST_SERVER_TCP=" + std::to_string(server.tcpPort),
                                    "GAME_TEST_SERVER_UDP=" + std::to_string(server.udpPort)};
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    // The pointers refer to the strings' own storage, so args and env must not change until the
    // spawn. Both arrays need a null pointer at the end.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened first and then duplicated, so both streams share one file offset
    // and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn uses argv[0] as a path without searching PATH, and returns the error number
    // itself.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0) << "cannot start " << CORVANE_EXE;

    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG makes waitpid return 0 while the child runs, so the loop can keep to its
        // deadline.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    // This comes first because a killed child would also fail the next check, with a less telling
    // message.
    ASSERT_TRUE(exited) << "the script did not finish in time:\n" << text.str();
    ASSERT_TRUE(WIFEXITED(status)) << text.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
    EXPECT_NE(text.str().find("network: all checks passed"), std::string::npos) << text.str();
    // A run that skipped the exchange must not count as a pass.
    EXPECT_EQ(text.str().find("exchange is skipped"), std::string::npos) << text.str();
}

}  // namespace
