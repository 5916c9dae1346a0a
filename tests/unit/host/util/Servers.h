#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/web/WebRequest.h"

// Loopback servers for Util's web tests, started and stopped by the test, every wait
// bounded.
namespace utiltest {

int FreePort();
bool WaitForPort(int port, std::chrono::milliseconds limit);

// The web tests' echo server (tests/unit/engine/web/echo_server.py) on a free port: a
// POST comes back as JSON with its headers and body. Stopped, by its process id, when
// the object goes.
class EchoServer {
  public:
    explicit EchoServer(const std::string& logFile);
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    bool running() const { return running_; }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool running_ = false;
};

// An in-process server on a free loopback port that answers every request with the
// request's head (request line and headers) as its body.
class HeadEchoServer {
  public:
    HeadEchoServer();
    ~HeadEchoServer();
    HeadEchoServer(const HeadEchoServer&) = delete;
    HeadEchoServer& operator=(const HeadEchoServer&) = delete;
    int port() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Polls the engine's requests until `request` is done or the limit passes.
bool PollUntilDone(const engine::WebRequest& request,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace utiltest
