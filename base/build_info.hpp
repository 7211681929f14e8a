#pragma once
// The identity of this build, compiled in.

#include <cstdint>
#include <string_view>

namespace base {

inline constexpr std::string_view version_text = "2026.10.13-r27";
// The version written as one number; releases compare against it.
inline constexpr std::uint64_t build_number = 2026101327;

}  // namespace base
