#pragma once
// Strict number parsing for settings, options and environment values: the
// whole text must be the number. No blanks, no hexadecimal, an optional
// leading sign; "inf" and "NaN" only where the caller accepts them. A text
// that does not parse gives nothing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace base {

std::optional<std::uint64_t> parse_u64(std::string_view s);
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::uint16_t> parse_u16(std::string_view s);
std::optional<std::uint8_t> parse_u8(std::string_view s);
std::optional<std::int64_t> parse_i64(std::string_view s);
std::optional<std::int32_t> parse_i32(std::string_view s);

enum class Special { Refuse, Accept };
// Decimal with optional fraction and exponent ("1", "-2.5", ".5", "5.", "1e3").
// Values beyond the type's range give an infinity, as the float rules do.
std::optional<float> parse_f32(std::string_view s, Special special = Special::Refuse);
std::optional<double> parse_f64(std::string_view s, Special special = Special::Refuse);

// The same for command-line values whose refusal is reported: a leading
// "+" is allowed, and the errors read "cannot parse integer from empty
// string", "invalid digit found in string" and "number too large to fit in
// target type". A float may also be "inf", "infinity" or "NaN" in any case;
// its errors read "cannot parse float from empty string" and "invalid float
// literal".
Result<std::uint64_t> parse_u64_or_error(std::string_view s);
Result<float> parse_f32_or_error(std::string_view s);

// Hexadecimal digits only (no "0x"), as used for ids on the command line.
std::optional<std::uint32_t> parse_hex_u32(std::string_view s);

}  // namespace base
