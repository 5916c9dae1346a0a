// Util's conversions and random numbers.
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "engine/core/Random.h"
#include "host/shell/Util.h"

namespace Corvane {
namespace {

// A converted value: exact when it came from an integer, else a real number.
struct Number {
    bool exact = false;
    std::int64_t integer = 0;
    double real = 0;
};

std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<Number> ParseNumber(std::string_view text) {
    std::string_view s = Trim(text);
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
        return std::nullopt;  // also refuses "inf", "nan" and hexadecimal forms
    }
    if (s.front() == '+') {
        s.remove_prefix(1);  // from_chars takes no plus sign
    }
    Number n;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n.integer);
    if (ec == std::errc() && end == s.data() + s.size()) {
        n.exact = true;
        return n;
    }
    auto [rend, rec] = std::from_chars(s.data(), s.data() + s.size(), n.real);
    if (rec == std::errc() && rend == s.data() + s.size() && std::isfinite(n.real)) {
        return n;
    }
    if (ec == std::errc::result_out_of_range || rec == std::errc::result_out_of_range) {
        n.real = s.front() == '-' ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
        return n;  // refused by the range check of the caller
    }
    return std::nullopt;
}

Number ToNumber(const binding::Value& o, const char* op) {
    Number n;
    if (std::holds_alternative<std::monostate>(o)) {
        n.exact = true;
    } else if (const bool* b = std::get_if<bool>(&o)) {
        n.exact = true;
        n.integer = *b ? 1 : 0;
    } else if (const double* d = std::get_if<double>(&o)) {
        n.real = *d;
    } else if (const std::string* s = std::get_if<std::string>(&o)) {
        std::optional<Number> parsed = ParseNumber(*s);
        if (!parsed) {
            throw std::invalid_argument(std::string(op) + ": \"" + *s + "\" is not a number");
        }
        n = *parsed;
    } else {
        throw std::invalid_argument(std::string(op) +
                                    ": the value is neither a number nor a numeric string");
    }
    return n;
}

// Rounds to the nearest integer, halves to even, and checks the range of T.
template <class T>
T ToInteger(const binding::Value& o, const char* op) {
    const Number n = ToNumber(o, op);
    constexpr auto kMin = std::numeric_limits<T>::min();
    constexpr auto kMax = std::numeric_limits<T>::max();
    if (n.exact) {
        if (n.integer < kMin || n.integer > kMax) {
            throw std::out_of_range(std::string(op) + ": " + std::to_string(n.integer) +
                                    " is out of range");
        }
        return static_cast<T>(n.integer);
    }
    const double r = std::nearbyint(n.real);  // the default rounding: halves to even
    // kMax + 1 is a power of two, exact as a double; kMin is too.
    if (!(r >= static_cast<double>(kMin) && r < -static_cast<double>(kMin))) {
        throw std::out_of_range(std::string(op) + ": " + std::to_string(n.real) +
                                " is out of range");
    }
    return static_cast<T>(r);
}

bool IsIntegral(double v) {
    return std::isfinite(v) && v == std::trunc(v) && v >= std::numeric_limits<int>::min() &&
           v <= std::numeric_limits<int>::max();
}

}  // namespace

int Util::Int(const binding::Value& o) {
    return ToInteger<int>(o, "Int");
}

std::int64_t Util::Long(const binding::Value& o) {
    return ToInteger<std::int64_t>(o, "Long");
}

double Util::Float(const binding::Value& o) {
    const Number n = ToNumber(o, "Float");
    const double v = n.exact ? static_cast<double>(n.integer) : n.real;
    // Values this large have no decimals to round (and * 100 could overflow).
    if (!std::isfinite(v) || std::fabs(v) >= 1e16) {
        return v;
    }
    return std::nearbyint(v * 100) / 100;
}

int Util::Random(int min, int max) {
    return engine::Random::Range(min, max);
}

double Util::Random(double min, double max) {
    // Scripts have one number type: whole numbers take the integer form.
    if (IsIntegral(min) && IsIntegral(max)) {
        return Random(static_cast<int>(min), static_cast<int>(max));
    }
    return engine::Random::Range(min, max);
}

std::string Util::Uid(const std::string& uid) {
    const size_t at = uid.rfind('_');
    return at == std::string::npos ? uid : uid.substr(at + 1);
}

}  // namespace Corvane
