#pragma once
// Number texts. One place decides how a float or a duration is written, so
// every log line, report and file the program produces spells numbers alike.
//
//   display  shortest text that reads back to the same value, never an
//            exponent, no ".0" on whole numbers: 1 -> "1", 1e20 -> "100000000000000000000"
//   debug    record form: whole numbers keep ".0", very large or small values
//            use an exponent: 1 -> "1.0", 1e16 -> "1e16", 1.5e-5 -> "1.5e-5"
//   fixed    N decimals from the exact binary value, exact halves to even
//   json     shortest text with ".0" on whole numbers, exponents far out

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>

namespace base {

std::string display_f32(float v);
// The display form written to `out`, which holds at least display_f32_room
// characters, without allocating; returns the length. For writers of
// millions of numbers.
inline constexpr std::size_t display_f32_room = 64;
std::size_t write_display_f32(char* out, float v);
std::string display_f64(double v);
std::string debug_f32(float v);
std::string debug_f64(double v);
std::string fixed(double v, int decimals);
std::string json_f32(float v);
std::string json_f64(double v);

// The record form of an optional value: "Some(..)" or "None".
template <typename T, typename F>
std::string debug_optional(const std::optional<T>& v, F&& inner) {
    return v ? "Some(" + inner(*v) + ")" : std::string("None");
}

// A duration in its most readable unit: "1.5s", "12.345ms", "800µs", "17ns".
// With a precision, that many decimals, rounded half up.
std::string duration_text(std::chrono::nanoseconds d, std::optional<int> precision = std::nullopt);

}  // namespace base
