#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/web/WebRequest.h"

// Loopback servers and child processes for tests: started by the test, stopped by it,
// and every wait bounded.
namespace testsupport {

// A port on 127.0.0.1 that nothing is bound to right now, outside the ephemeral range.
int FreePort();
// Whether something accepts connections on 127.0.0.1:port before the deadline.
bool WaitForPort(int port, std::chrono::milliseconds limit);
// Runs a shell command made of test-chosen paths; true when it exits with 0.
bool Run(const std::string& command);

// A test certificate authority and a server certificate it signed for 127.0.0.1 (EC
// P-256, two days), made with openssl in `dir` (created if missing): ca.pem (what the web
// layer's CA file names), server.pem and server.key (a server's --cert and --key).
bool MakeTestCertificates(const std::string& dir);
// The pieces of it: a certificate authority NAME.pem and NAME.key in `dir` (created if
// missing), and a server certificate NAME.pem and NAME.key for 127.0.0.1 signed by the
// authority CA of the same folder.
bool MakeTestCa(const std::string& dir, const std::string& name);
bool MakeTestServerCertificate(const std::string& dir, const std::string& name,
                               const std::string& ca);

// A child process, stopped (SIGTERM, then SIGKILL after a grace period) and reaped when
// the object goes.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::string& logFile);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// The echo server (tests/support/echo_server.py) on a free port: a POST comes back as
// JSON with its headers and body. Stopped, by its process id, when the object goes.
class EchoServer {
  public:
    explicit EchoServer(const std::string& logFile);
    bool running() const { return running_; }
    int port() const { return port_; }

  private:
    int port_;
    Child child_;
    bool running_;
};

// Polls the engine's requests until `request` is done or the limit passes.
bool PollUntilDone(const engine::WebRequest& request,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace testsupport
