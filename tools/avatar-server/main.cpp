// The avatar server for development and tests, on 127.0.0.1 only.
//
//   avatar-server --port N --root DIR [--cert PEM --key PEM] [--fault none|error|malformed]
//
//   POST /upload?uid=NAME   multipart form; its field "fileUpload" is kept as DIR/NAME.jpg
//                           -> {"error_code":0,"content":"pictures/NAME.jpg"}
//   GET  /lookup?uid=NAME[&form=full]
//                           the address record of NAME's picture: "content_type" "relative"
//                           with content "pictures/NAME.jpg", or with form=full
//                           "content_type" "full" and the picture's whole URL;
//                           {"error_code":404,...} when NAME has no picture
//   GET  /pictures/NAME.jpg the picture (404 when missing)
//   GET  /fault?mode=M      switches the answers of upload and lookup: none, error
//                           ({"error_code":500,...}) or malformed (not JSON)
//   GET  /stats             what came so far: counts per route and the last upload's form
//                           part (field name, file name, content type, size)
//
// With --cert and --key it speaks HTTPS. Once it listens it prints "url SCHEME://127.0.0.1:N"
// on standard output; it runs until it is stopped (SIGTERM or SIGINT).
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Player ids become file names: letters, digits, "-" and "_" only.
bool ValidUid(const std::string& uid) {
    if (uid.empty() || uid.size() > 64) {
        return false;
    }
    for (char c : uid) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

struct State {
    std::mutex mutex;
    std::string fault = "none";
    nlohmann::json stats = {{"upload", 0}, {"lookup", 0}, {"picture", 0}, {"last_upload", nullptr}};
};

void Json(httplib::Response& res, const nlohmann::json& body) {
    res.set_content(body.dump(), "application/json");
}

// The fault switch's answer in place of a normal one; false when the switch is off.
bool Faulted(State& state, httplib::Response& res) {
    std::string fault;
    {
        std::lock_guard lock(state.mutex);
        fault = state.fault;
    }
    if (fault == "error") {
        Json(res, {{"error_code", 500}, {"content", "the avatar server is failing on purpose"}});
        return true;
    }
    if (fault == "malformed") {
        res.set_content("{\"error_code\": 0, \"content\": ", "application/json");
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string root, cert, key, fault = "none";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--port") {
            port = std::atoi(value.c_str());
        } else if (flag == "--root") {
            root = value;
        } else if (flag == "--cert") {
            cert = value;
        } else if (flag == "--key") {
            key = value;
        } else if (flag == "--fault") {
            fault = value;
        } else {
            std::fprintf(stderr, "avatar-server: unknown flag %s\n", flag.c_str());
            return 2;
        }
    }
    if (port <= 0 || root.empty() || (cert.empty() != key.empty())) {
        std::fprintf(stderr,
                     "usage: avatar-server --port N --root DIR [--cert PEM --key PEM] "
                     "[--fault none|error|malformed]\n");
        return 2;
    }
    std::filesystem::create_directories(root);

    std::unique_ptr<httplib::Server> server;
    if (!cert.empty()) {
        server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fprintf(stderr, "avatar-server: the certificate or key cannot be used\n");
        return 2;
    }
    const std::string scheme = cert.empty() ? "http" : "https";
    const std::string base = scheme + "://127.0.0.1:" + std::to_string(port);

    State state;
    state.fault = fault;

    server->Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(state.mutex);
            state.stats["upload"] = state.stats["upload"].get<int>() + 1;
        }
        if (Faulted(state, res)) {
            return;
        }
        const std::string uid = req.get_param_value("uid");
        if (!ValidUid(uid) || !req.has_file("fileUpload")) {
            Json(res, {{"error_code", 400}, {"content", "a uid and a fileUpload part are needed"}});
            return;
        }
        const httplib::MultipartFormData part = req.get_file_value("fileUpload");
        {
            std::lock_guard lock(state.mutex);
            state.stats["last_upload"] = {{"uid", uid},
                                          {"name", part.name},
                                          {"filename", part.filename},
                                          {"content_type", part.content_type},
                                          {"size", part.content.size()}};
        }
        std::ofstream(root + "/" + uid + ".jpg", std::ios::binary) << part.content;
        Json(res, {{"error_code", 0}, {"content", "pictures/" + uid + ".jpg"}});
    });

    server->Get("/lookup", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(state.mutex);
            state.stats["lookup"] = state.stats["lookup"].get<int>() + 1;
        }
        if (Faulted(state, res)) {
            return;
        }
        const std::string uid = req.get_param_value("uid");
        if (!ValidUid(uid) || !std::filesystem::is_regular_file(root + "/" + uid + ".jpg")) {
            Json(res, {{"error_code", 404}, {"content", "no picture"}});
            return;
        }
        const std::string relative = "pictures/" + uid + ".jpg";
        if (req.get_param_value("form") == "full") {
            Json(res,
                 {{"error_code", 0}, {"content_type", "full"}, {"content", base + "/" + relative}});
        } else {
            Json(res, {{"error_code", 0}, {"content_type", "relative"}, {"content", relative}});
        }
    });

    server->Get(R"(/pictures/([A-Za-z0-9_-]+)\.jpg)",
                [&](const httplib::Request& req, httplib::Response& res) {
                    {
                        std::lock_guard lock(state.mutex);
                        state.stats["picture"] = state.stats["picture"].get<int>() + 1;
                    }
                    std::ifstream in(root + "/" + req.matches[1].str() + ".jpg", std::ios::binary);
                    if (!in) {
                        res.status = 404;
                        res.set_content("no such picture", "text/plain");
                        return;
                    }
                    std::stringstream bytes;
                    bytes << in.rdbuf();
                    res.set_content(bytes.str(), "image/jpeg");
                });

    server->Get("/fault", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string mode = req.get_param_value("mode");
        if (mode != "none" && mode != "error" && mode != "malformed") {
            res.status = 400;
            res.set_content("mode is none, error or malformed", "text/plain");
            return;
        }
        std::lock_guard lock(state.mutex);
        state.fault = mode;
        res.set_content(mode, "text/plain");
    });

    server->Get("/stats", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(state.mutex);
        Json(res, state.stats);
    });

    // A test server on a busy machine (sanitizer builds, tests side by side) may see a
    // client's body arrive seconds after its headers; the library's five seconds would
    // turn that into a "400 Bad Request" that no real client caused.
    server->set_read_timeout(60, 0);
    server->set_write_timeout(60, 0);
    if (!server->bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "avatar-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("url %s\n", base.c_str());
    std::fflush(stdout);
    // Nothing is kept in memory that a stop could lose: SIGTERM or SIGINT end it at once.
    server->listen_after_bind();
    return 0;
}
