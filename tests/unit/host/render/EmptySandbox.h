// The player run on an empty script sandbox (a Main that does nothing), for tests of its
// command-line flags. Each test gets its own folder under the given one, since ctest runs
// the tests of a file side by side.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace empty_sandbox {

inline std::filesystem::path TestDir(const std::string& folder) {
    return std::filesystem::path(CORVANE_TEST_TMP) / folder /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Runs `corvane lua` on the sandbox with `flags`, after the `environment` assignments;
// its output goes to the test folder's output.txt. The exit status, -1 when it did not exit.
inline int Run(const std::string& folder, const std::string& environment,
               const std::string& flags) {
    const std::filesystem::path dir = TestDir(folder);
    std::filesystem::create_directories(dir / "scripts");
    std::ofstream(dir / "scripts/Main.lua") << "function Main() end\n";
    const std::string command = environment + " '" + CORVANE_EXE + "' lua '" +
                                (dir / "scripts").string() + "' --persistent-dir '" +
                                (dir / "persistent").string() + "' " + flags + " > '" +
                                (dir / "output.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Output(const std::string& folder) {
    std::ifstream in(TestDir(folder) / "output.txt");
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace empty_sandbox
