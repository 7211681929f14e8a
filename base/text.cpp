/*
 * Formats floating-point numbers and durations as text. Most float forms pass through
 * shortest_digits, which finds the fewest digits that read back as the same value, and are then
 * laid out by plain or exponential; they differ in when they switch to an exponent, in the ".0" on
 * whole numbers and in how they write non-finite values. fixed rounds to a given number of
 * decimals instead, and durations use integer arithmetic alone. The layout helpers write into a
 * buffer that must be large enough and return the new end.
 */
#include "base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace base {
namespace {

// Shortest round-trip digits of a finite non-zero value, and the decimal
// exponent of the first digit: value = 0.d1d2d3... * 10^point.
struct Digits {
    char digits[24];  // at most 17 for a double
    int count = 0;
    int point = 0;
    bool negative = false;
};

// 150 prints as "1.5e+02", giving digits "15" and point 3. v must be finite: the copy stops only
// at the 'e', which "inf" and "nan" lack.
template <typename F>
Digits shortest_digits(F v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    Digits d;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    int exp = 0;
    // from_chars refuses a plus sign, so it is skipped; a minus is left for it to read.
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
    d.point = exp + 1;
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    return d;
}

char* put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }
char* put_zeros(char* out, int n) { return std::fill_n(out, n > 0 ? n : 0, '0'); }

// Digits laid out as a plain decimal, with at least min_frac fractional digits.
char* plain(const Digits& d, int min_frac, char* out) {
    if (d.negative) *out++ = '-';
    const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
    // 0.05 is "5" with point -1, so one zero goes between "0." and the 5.
    if (d.point <= 0) {
        out = put(out, "0.");
        out = put_zeros(out, -d.point);
        out = put(out, digits);
    } else if (d.point >= d.count) {
        out = put(out, digits);
        // 1500 is "15" with point 4, so two zeros complete the whole part.
        out = put_zeros(out, d.point - d.count);
        // Only whole numbers need this; the other branches already write a fraction.
        if (min_frac > 0) {
            *out++ = '.';
            out = put_zeros(out, min_frac);
        }
    } else {
        out = put(out, digits.substr(0, static_cast<std::size_t>(d.point)));
        *out++ = '.';
        out = put(out, digits.substr(static_cast<std::size_t>(d.point)));
    }
    return out;
}

// "1e16", "1.5e-5": mantissa with one leading digit, no plus sign.
char* exponential(const Digits& d, char* out) {
    if (d.negative) *out++ = '-';
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        out = put(out, std::string_view(d.digits + 1, static_cast<std::size_t>(d.count - 1)));
    }
    *out++ = 'e';
    // point counts from 0.d1d2, one more than the exponent of this form: 1.5e-5 has point -4.
    return std::to_chars(out, out + 8, d.point - 1).ptr;
}

// NaN and the infinities, which every form but JSON writes alike.
const char* special(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return nullptr;
}

// The longest plain decimal of a double: a subnormal's 323 leading zeros and
// 17 digits, with sign and point.
constexpr std::size_t text_room = 400;

template <typename F>
char* display_to(char* out, F v) {
    if (const char* s = special(v)) return put(out, s);
    // Zero has no significant digit, so it is handled before shortest_digits. -0 and 0 compare
    // equal; only signbit tells them apart.
    if (v == 0) return put(out, std::signbit(v) ? "-0" : "0");
    return plain(shortest_digits(v), 0, out);
}

template <typename F>
std::string display_impl(F v) {
    char buf[text_room];
    return std::string(buf, display_to(buf, v));
}

template <typename F>
std::string debug_impl(F v) {
    if (const char* s = special(v)) return s;
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[text_room];
    const F a = std::fabs(v);
    // 1e15 comes out as "1000000000000000.0" and 1e16 as "1e16"; 0.0001 stays plain and 0.00001
    // becomes "1e-5".
    if (a >= F(1e16) || a < F(1e-4)) return std::string(buf, exponential(shortest_digits(v), buf));
    return std::string(buf, plain(shortest_digits(v), 1, buf));
}

// The shortest-digits layout of the common JSON float writer: plain decimals
// while the point sits within `max_int` digits and the value is at least
// 10^(min_neg-1), an exponent beyond.
template <typename F>
std::string json_impl(F v, int max_int, int min_neg) {
    // JSON has no notation for NaN or the infinities.
    if (!std::isfinite(v)) return "null";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    const Digits d = shortest_digits(v);
    char buf[text_room];
    // For a double, 1e15 (point 16) stays plain and 1e16 gets an exponent; 1e-5 (point -4) stays
    // plain and 1e-6 (point -5) does not.
    if (d.point > max_int || d.point <= min_neg) return std::string(buf, exponential(d, buf));
    return std::string(buf, plain(d, 1, buf));
}

}  // namespace

std::string display_f32(float v) { return display_impl(v); }
// No terminator is written, so the caller needs the returned length. A float takes fewer than 60
// characters.
std::size_t write_display_f32(char* out, float v) { return static_cast<std::size_t>(display_to(out, v) - out); }
std::string display_f64(double v) { return display_impl(v); }
std::string debug_f32(float v) { return debug_impl(v); }
std::string debug_f64(double v) { return debug_impl(v); }
// A float stays plain from 1e-6 up to just below 1e13.
std::string json_f32(float v) { return json_impl(v, 13, -6); }
std::string json_f64(double v) { return json_impl(v, 16, -5); }

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (decimals < 0) decimals = 0;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // A huge value with many decimals may not fit the buffer; the shortest form is returned then,
    // whatever decimals says.
    if (r.ec != std::errc()) return display_f64(v);
    return std::string(buf, r.ptr);
}

std::string duration_text(std::chrono::nanoseconds d, std::optional<int> precision) {
    // A negative duration counts as zero and prints "0ns" by default.
    const std::uint64_t total = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
    const std::uint64_t secs = total / 1'000'000'000u;
    const std::uint64_t nanos = total % 1'000'000'000u;
    std::uint64_t integer;
    std::uint64_t frac;
    std::uint64_t divisor;
    const char* unit;
    // Picks the largest unit with a non-zero whole part. divisor is the weight of the first
    // fractional digit: 1,234,567 ns gives integer 1, frac 234567 and divisor 100000, printed as
    // "1.234567ms".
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
    // Without a precision this ends once frac is used up, so no trailing zeros appear.
    while (frac > 0 && pos < limit && divisor > 0) {
        buf[pos++] = static_cast<char>('0' + frac / divisor);
        frac %= divisor;
        divisor /= 10;
    }
    // divisor is now the weight of the next digit, so five of it is half a unit of the last one
    // written; an exact half rounds up.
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
        // The unit was chosen before rounding and stays: 999,999,600 ns at precision 3 gives
        // "1000.000ms".
        if (carry) ++integer;
    }
    // With a precision, places not reached keep the '0' the buffer was filled with: 5 ms at
    // precision 2 gives "5.00ms".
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
