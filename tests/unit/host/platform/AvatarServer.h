#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/web/WebRequest.h"
#include "support/LoopbackServers.h"

// The avatar server (tools/avatar-server) on a free loopback port, stopped by its process
// id when the object goes.
class AvatarServer {
  public:
    explicit AvatarServer(const std::string& dir)
        : port_(testsupport::FreePort()),
          child_({AVATAR_SERVER_EXE, "--port", std::to_string(port_), "--root", dir + "/pictures"},
                 dir + "/avatar-server.log"),
          running_(child_.running() && testsupport::WaitForPort(port_, std::chrono::seconds(10))) {}

    bool running() const { return running_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A GET answered synchronously (the test's own view of the server).
    std::string Get(const std::string& path) const {
        auto request = engine::WebRequest::Get(url() + path);
        testsupport::PollUntilDone(*request);
        return request->text();
    }
    nlohmann::json Stats() const { return nlohmann::json::parse(Get("/stats")); }
    void Fault(const std::string& mode) const { Get("/fault?mode=" + mode); }

  private:
    int port_;
    testsupport::Child child_;
    bool running_;
};
