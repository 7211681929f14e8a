/*
 * Turns whole texts into numbers with std::from_chars, which reports where it stopped, so leftover
 * characters can be refused. Decimal integers share one template for unsigned and one for signed
 * types; both check the digits themselves and leave only the range to from_chars. The float path
 * sets the sign aside, handles infinity and NaN by name, checks the shape and then converts. The
 * _or_error functions call the optional ones first and choose a message only after a refusal.
 */
#include "base/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace base {
namespace {

template <typename U>
std::optional<U> parse_unsigned(std::string_view s) {
    // from_chars takes no leading plus, so one is dropped here: "+5" gives 5, while "+" alone and
    // "++5" are refused below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    U v{};
    // The text is all digits by now, so the only failure left is a value beyond U, such as "256"
    // for an 8-bit type.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

template <typename I>
std::optional<I> parse_signed(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // One sign is already gone, so "--5" and "-+5" stop here.
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign so that the most negative value fits.
    std::string text = negative ? "-" : "";
    text += s;
    I v{};
    // For 32 bits "-2147483648" parses, while "2147483648" is out of range.
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// Only a is lowered, and only in A to Z, so b must be given in lower case; the locale plays no
// part.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

// The power of ten of the first significant digit of a decimal text that has
// passed the shape check (0 for "1.5", 3 for "1e3", -2 for "0.01").
long decimal_magnitude(std::string_view s) {
    // digits counts the mantissa digits so far, point how many stand before the dot, first the
    // index of the first non-zero one. "0.01" gives point 1 and first 2, so the result is 1 - 1 -
    // 2 = -2.
    long digits = 0, point = -1, first = -1;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            point = digits;
            continue;
        }
        if (first < 0 && s[i] != '0') first = digits;
        ++digits;
    }
    // No dot: the point follows the last digit.
    if (point < 0) point = digits;
    long exponent = 0;
    if (i < s.size()) {
        bool negative = false;
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
        // Only the sign matters for a huge exponent, so it saturates.
        for (; j < s.size(); ++j) exponent = std::min(exponent * 10 + (s[j] - '0'), 100000L);
        if (negative) exponent = -exponent;
    }
    return point - 1 - std::max(first, 0L) + exponent;
}

template <typename F>
std::optional<F> parse_float(std::string_view s, Special special) {
    // The sign is kept aside and applied at the end, which makes "-0" a negative zero; a NaN
    // ignores it.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // These names have to be caught before the shape check, which would refuse them. Special
    // covers only the written names: "1e999" still becomes infinity under Refuse.
    if (iequals(s, "inf") || iequals(s, "infinity")) {
        if (special == Special::Refuse) return std::nullopt;
        return negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    }
    if (iequals(s, "nan")) {
        if (special == Special::Refuse) return std::nullopt;
        return std::numeric_limits<F>::quiet_NaN();
    }
    // Shape check: digits [. digits] [e [sign] digits], at least one mantissa digit.
    std::size_t i = 0, mantissa_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;

    // from_chars rounds correctly and, unlike strtod, never depends on the
    // locale. Out of range it gives no value: the decimal exponent of the first
    // significant digit tells an overflow (infinity) from an underflow (zero).
    F v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // As a float, "1e39" has magnitude 39 and becomes infinity; "1e-50" has magnitude -50 and
        // becomes zero.
        v = decimal_magnitude(s) > 0 ? std::numeric_limits<F>::infinity() : F(0);
    } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

}  // namespace

std::optional<std::uint64_t> parse_u64(std::string_view s) { return parse_unsigned<std::uint64_t>(s); }
std::optional<std::uint32_t> parse_u32(std::string_view s) { return parse_unsigned<std::uint32_t>(s); }
std::optional<std::uint16_t> parse_u16(std::string_view s) { return parse_unsigned<std::uint16_t>(s); }
std::optional<std::uint8_t> parse_u8(std::string_view s) { return parse_unsigned<std::uint8_t>(s); }
std::optional<std::int64_t> parse_i64(std::string_view s) { return parse_signed<std::int64_t>(s); }
std::optional<std::int32_t> parse_i32(std::string_view s) { return parse_signed<std::int32_t>(s); }
std::optional<float> parse_f32(std::string_view s, Special special) { return parse_float<float>(s, special); }
std::optional<double> parse_f64(std::string_view s, Special special) { return parse_float<double>(s, special); }

Result<std::uint64_t> parse_u64_or_error(std::string_view s) {
    if (s.empty()) return fail("cannot parse integer from empty string");
    if (const auto v = parse_u64(s)) return *v;
    // Reached only after parse_u64 has refused the text. If it is nothing but digits, its size was
    // the cause, as with "18446744073709551616"; "+" and "-5" count as invalid digits.
    const std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    const bool all_digits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return all_digits ? fail("number too large to fit in target type") : fail("invalid digit found in string");
}

Result<float> parse_f32_or_error(std::string_view s) {
    if (s.empty()) return fail("cannot parse float from empty string");
    // A number beyond float's range is no error here: "1e99" arrives as infinity.
    if (const auto v = parse_f32(s, Special::Accept)) return *v;
    return fail("invalid float literal");
}

std::optional<std::uint32_t> parse_hex_u32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // from_chars stops at the x of "0x1F" after reading 0, and the end check refuses the text.
    // "100000000" is refused because it needs 33 bits.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace base
