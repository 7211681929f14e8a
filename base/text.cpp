#include "base/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace base {
namespace {

// Shortest round-trip digits of a finite non-zero value, and the decimal
// exponent of the first digit: value = 0.d1d2d3... * 10^point.
struct Digits {
    std::string digits;
    int point = 0;
    bool negative = false;
};

template <typename F>
Digits shortest_digits(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    Digits d;
    if (s.front() == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.') d.digits += c;
    int exp = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
    d.point = exp + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Digits laid out as a plain decimal, with at least min_frac fractional digits.
std::string plain(const Digits& d, int min_frac) {
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
        if (min_frac > 0) out += "." + std::string(static_cast<std::size_t>(min_frac), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

// "1e16", "1.5e-5": mantissa with one leading digit, no plus sign.
std::string exponential(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    out += "e" + std::to_string(d.point - 1);
    return out;
}

template <typename F>
std::string special(F v, bool& handled) {
    handled = true;
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    handled = false;
    return {};
}

template <typename F>
std::string display_impl(F v) {
    bool handled;
    std::string s = special(v, handled);
    if (handled) return s;
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    return plain(shortest_digits(v), 0);
}

template <typename F>
std::string debug_impl(F v) {
    bool handled;
    std::string s = special(v, handled);
    if (handled) return s;
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    const F a = std::fabs(v);
    if (a >= F(1e16) || a < F(1e-4)) return exponential(shortest_digits(v));
    return plain(shortest_digits(v), 1);
}

// The shortest-digits layout of the common JSON float writer: plain decimals
// while the point sits within `max_int` digits and the value is at least
// 10^(min_neg-1), an exponent beyond.
template <typename F>
std::string json_impl(F v, int max_int, int min_neg) {
    if (!std::isfinite(v)) return "null";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    const Digits d = shortest_digits(v);
    if (d.point > max_int || d.point <= min_neg) return exponential(d);
    return plain(d, 1);
}

}  // namespace

std::string display_f32(float v) { return display_impl(v); }
std::string display_f64(double v) { return display_impl(v); }
std::string debug_f32(float v) { return debug_impl(v); }
std::string debug_f64(double v) { return debug_impl(v); }
std::string json_f32(float v) { return json_impl(v, 13, -6); }
std::string json_f64(double v) { return json_impl(v, 16, -5); }

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (decimals < 0) decimals = 0;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return display_f64(v);
    return std::string(buf, r.ptr);
}

std::string duration_text(std::chrono::nanoseconds d, std::optional<int> precision) {
    const std::uint64_t total = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
    const std::uint64_t secs = total / 1'000'000'000u;
    const std::uint64_t nanos = total % 1'000'000'000u;
    std::uint64_t integer;
    std::uint64_t frac;
    std::uint64_t divisor;
    const char* unit;
    if (secs > 0) {
        integer = secs, frac = nanos, divisor = 100'000'000, unit = "s";
    } else if (nanos >= 1'000'000) {
        integer = nanos / 1'000'000, frac = nanos % 1'000'000, divisor = 100'000, unit = "ms";
    } else if (nanos >= 1'000) {
        integer = nanos / 1'000, frac = nanos % 1'000, divisor = 100, unit = "\xC2\xB5s";
    } else {
        integer = nanos, frac = 0, divisor = 1, unit = "ns";
    }

    char buf[9];
    std::memset(buf, '0', sizeof buf);
    int pos = 0;
    const int limit = precision ? std::min(*precision, 9) : 9;
    while (frac > 0 && pos < limit && divisor > 0) {
        buf[pos++] = static_cast<char>('0' + frac / divisor);
        frac %= divisor;
        divisor /= 10;
    }
    if (frac > 0 && frac >= divisor * 5) {
        // Round up, carrying through the digits already written.
        int i = pos;
        bool carry = true;
        while (carry && i > 0) {
            --i;
            if (buf[i] == '9') {
                buf[i] = '0';
            } else {
                ++buf[i];
                carry = false;
            }
        }
        if (carry) ++integer;
    }
    const int end = precision ? std::min(*precision, 9) : pos;
    std::string out = std::to_string(integer);
    if (end > 0 || (precision && *precision > 0)) {
        out += '.';
        out.append(buf, static_cast<std::size_t>(end));
        if (precision && *precision > 9) out.append(static_cast<std::size_t>(*precision - 9), '0');
    }
    return out + unit;
}

}  // namespace base
