#include "support/LoopbackServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace testsupport {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// The probing socket is closed before returning, so the port is not reserved: start the server on
// it promptly.
int FreePort() {
    // Below the kernel's ephemeral range, so a port chosen here is never the one another
    // test's server was just given by bind(0); random, so parallel tests rarely meet.
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = range(pick);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free) {
            return port;
        }
    }
    // Everything tried was taken: let the kernel choose.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads this as the buffer's size, then replaces it with the length it wrote.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool WaitForPort(int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A socket whose connect failed cannot be relied on for another try, so each attempt opens
        // a new one.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (open) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

namespace {

// The leading space lets this be appended straight to a command. -nodes leaves the key
// unencrypted, so no passphrase prompt can stall a test.
const char* const kKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

bool MakeTestCa(const std::string& dir, const std::string& name) {
    std::error_code error;
    // The error is not examined here: without the folder openssl cannot write its files, and Run
    // returns false.
    std::filesystem::create_directories(dir, error);
    return Run("openssl req -x509" + std::string(kKey) + " -keyout " + dir + "/" + name +
               ".key -out " + dir + "/" + name + ".pem -days 2 -subj '/CN=Corvane test " + name +
               "' 2>/dev/null");
}

bool MakeTestServerCertificate(const std::string& dir, const std::string& name,
                               const std::string& ca) {
    // The temporary stream closes at the end of this statement, so the extensions are on disk
    // before openssl reads them. The folder must already exist.
    std::ofstream(dir + "/san.ext") << "subjectAltName=IP:127.0.0.1\n"
                                       "basicConstraints=CA:FALSE\n";
    return Run("openssl req" + std::string(kKey) + " -keyout " + dir + "/" + name + ".key -out " +
               dir + "/" + name + ".csr -subj '/CN=127.0.0.1' 2>/dev/null") &&
           Run("openssl x509 -req -in " + dir + "/" + name + ".csr -CA " + dir + "/" + ca +
               ".pem -CAkey " + dir + "/" + ca + ".key -CAcreateserial -days 2 -extfile " + dir +
               "/san.ext -out " + dir + "/" + name + ".pem 2>/dev/null");
}

bool MakeTestCertificates(const std::string& dir) {
    return MakeTestCa(dir, "ca") && MakeTestServerCertificate(dir, "server", "ca");
}

Child::Child(const std::vector<std::string>& argv, const std::string& logFile) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // execvp wants non-const pointers. They point into `argv`, which outlives the fork.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_ = ::fork();
    // A failed exec ends in _exit, which skips the exit handlers and stdio buffers inherited from
    // the test. The parent still sees a positive pid, so running() proves only that the fork
    // worked.
    if (pid_ == 0) {
        int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

Child::~Child() {
    // After a failed fork pid_ is -1, and kill(-1) would signal every process the user may signal.
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG, waitpid returns 0 while the child still runs, and the pid once it has been
        // reaped.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Members initialise in declaration order: child_ needs port_, and running_ needs both. A
// successful connection, not the fork, shows that the server is up.
EchoServer::EchoServer(const std::string& logFile)
    : port_(FreePort()),
      child_({"python3", std::string(CORVANE_SOURCE_DIR) + "/tests/support/echo_server.py",
              std::to_string(port_)},
             logFile),
      running_(child_.running() && WaitForPort(port_, std::chrono::seconds(10))) {}

bool PollUntilDone(const engine::WebRequest& request, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!request.IsDone() && std::chrono::steady_clock::now() < deadline) {
        engine::WebRequest::Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more, so a request finished by the last poll counts even if the limit has passed.
    return request.IsDone();
}

}  // namespace testsupport
