// Util's web requests: a GET that reaches a server by address while presenting its host
// name (and validating its certificate for that name), and a POST with a table of custom headers.
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "engine/web/WebRequest.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

std::vector<std::pair<std::string, std::string>>& HeaderTable() {
    static std::vector<std::pair<std::string, std::string>> headers;
    return headers;
}

// A header line is built from these texts, so a CR or LF would start another header.
bool HasLineBreakOrNul(const std::string& s) {
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool IsHeaderName(const std::string& s) {
    // The token characters of HTTP field names.
    static const std::string kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 && kSeparators.find(c) == std::string::npos;
    });
}

// What may stand where a host stands in a URL: a name, an IPv4 address or a bracketed
// IPv6 address, with an optional port.
bool IsHostText(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
               c == '[' || c == ']' || c == '_';
    });
}

}  // namespace

std::shared_ptr<engine::WebRequest> Util::CreateHostWWW(const std::string& url,
                                                        const std::string& ip) {
    const size_t scheme = url.find("//");
    if (scheme == std::string::npos) {
        throw std::invalid_argument("CreateHostWWW: the URL '" + url + "' has no host");
    }
    const size_t hostStart = scheme + 2;
    const size_t slash = url.find('/', hostStart);
    if (slash == std::string::npos) {
        throw std::invalid_argument("CreateHostWWW: the URL '" + url +
                                    "' needs a \"/\" after its host");
    }
    const std::string host = url.substr(hostStart, slash - hostStart);
    if (host.empty() || HasLineBreakOrNul(host)) {
        throw std::invalid_argument("CreateHostWWW: the URL '" + url + "' has no usable host");
    }
    if (!IsHostText(ip)) {
        throw std::invalid_argument("CreateHostWWW: '" + ip + "' is not an address");
    }
    // The connection goes to the address while the request stays the URL's: its Host
    // header, and over https the certificate check, name the URL's host.
    return engine::WebRequest::GetVia(url, ip);
}

void Util::BeginWWWHeader() {
    HeaderTable().clear();
}

void Util::PushWWWHeader(const std::string& key, const std::string& value) {
    if (!IsHeaderName(key)) {
        throw std::invalid_argument("PushWWWHeader: '" + key + "' is not a header name");
    }
    if (HasLineBreakOrNul(value)) {
        throw std::invalid_argument("PushWWWHeader: the value of '" + key +
                                    "' holds a line break or NUL");
    }
    auto& table = HeaderTable();
    const engine::HeaderNameLess less;
    for (const auto& [name, existing] : table) {
        if (!less(name, key) && !less(key, name)) {
            throw std::invalid_argument("PushWWWHeader: the header '" + key + "' is already set");
        }
    }
    table.emplace_back(key, value);
}

const std::vector<std::pair<std::string, std::string>>& Util::WWWHeaders() {
    return HeaderTable();
}

std::shared_ptr<engine::WebRequest> Util::PostWWWHeader(const std::string& url,
                                                        const std::string& json) {
    return engine::WebRequest::Post(url, json, HeaderTable());
}

}  // namespace Corvane
