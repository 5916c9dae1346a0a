#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/web/WebRequest.h"
#include "support/LoopbackServers.h"

// The avatar server (tools/avatar-server) on a free loopback port, stopped by its process
// id when the object goes. Given a certificate and key it speaks HTTPS.
class AvatarServer {
  public:
    struct Tls {
        std::string cert, key;
    };
    explicit AvatarServer(const std::string& dir, const Tls& tls = {})
        : port_(testsupport::FreePort()),
          https_(!tls.cert.empty()),
          child_(Argv(dir, port_, tls),
                 dir + (https_ ? "/avatar-server-https.log" : "/avatar-server.log")),
          running_(child_.running() && testsupport::WaitForPort(port_, std::chrono::seconds(10))) {}

    bool running() const { return running_; }
    std::string url() const {
        return (https_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
    }

    // A GET answered synchronously (the test's own view of the server).
    std::string Get(const std::string& path) const {
        auto request = engine::WebRequest::Get(url() + path);
        testsupport::PollUntilDone(*request);
        return request->text();
    }
    nlohmann::json Stats() const { return nlohmann::json::parse(Get("/stats")); }
    void Fault(const std::string& mode) const { Get("/fault?mode=" + mode); }

  private:
    static std::vector<std::string> Argv(const std::string& dir, int port, const Tls& tls) {
        std::vector<std::string> argv = {AVATAR_SERVER_EXE, "--port", std::to_string(port),
                                         "--root", dir + "/pictures"};
        if (!tls.cert.empty()) {
            argv.insert(argv.end(), {"--cert", tls.cert, "--key", tls.key});
        }
        return argv;
    }

    int port_;
    bool https_;
    testsupport::Child child_;
    bool running_;
};
