#pragma once

#include <memory>
#include <string>

// An in-process loopback server for Util's web tests (the shared ones are in
// tests/support/LoopbackServers.h).
namespace utiltest {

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

}  // namespace utiltest
