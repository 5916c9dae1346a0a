/*
 * Turns messages and their bodies into readable text. Body types are matched exactly, with no
 * numeric conversion, so a float or a long falls through to the implementation-defined type name.
 */
#include "host/framework/Message.h"

#include <sstream>

namespace Corvane {

std::string BodyText(const std::any& body) {
    if (!body.has_value()) {
        return "null";
    }
    if (const auto* s = std::any_cast<std::string>(&body)) {
        return *s;
    }
    if (const auto* s = std::any_cast<const char*>(&body)) {
        return *s != nullptr ? *s : "null";
    }
    if (const auto* i = std::any_cast<int>(&body)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::any_cast<double>(&body)) {
        std::ostringstream out;
        // Default stream formatting keeps six significant digits and drops trailing zeros: 3.0
        // gives "3", where std::to_string would give "3.000000".
        out << *d;
        return out.str();
    }
    if (const auto* b = std::any_cast<bool>(&body)) {
        return *b ? "True" : "False";
    }
    return body.type().name();
}

std::string Message::ToString() const {
    return "Notification Name: " + m_name + "\nBody:" + BodyText(m_body) +
           "\nType:" + (m_type ? *m_type : std::string("null"));
}

}  // namespace Corvane
