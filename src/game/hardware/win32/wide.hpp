#pragma once
// Fixed wide-character arrays of Win32 records as UTF-8 text.

#include <cstddef>
#include <span>
#include <string>

#include "platform/wide_text.hpp"

namespace dunevar::game::hardware {

// The units up to the first NUL, or the whole array when it has none;
// ill-formed UTF-16 becomes U+FFFD.
template <std::size_t N>
std::string wide_until_nul(const wchar_t (&units)[N]) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::size_t n = 0;
    while (n < N && units[n] != 0) ++n;
    return platform::from_wide_lossy(std::span(reinterpret_cast<const char16_t*>(units), n));
}

template <typename Array>
std::string wide_until_nul(const Array& units) {
    std::size_t n = 0;
    while (n < units.size() && units[n] != 0) ++n;
    return platform::from_wide_lossy(std::span(reinterpret_cast<const char16_t*>(units.data()), n));
}

}  // namespace dunevar::game::hardware
