#pragma once
// Fixed wide-character arrays of Win32 records as UTF-8 text.

#include <algorithm>
#include <span>
#include <string>

#include "platform/wide_text.hpp"

namespace dunevar::game::hardware {

// The units up to the first NUL, or the whole array when it has none;
// ill-formed UTF-16 becomes U+FFFD.
inline std::string wide_until_nul(std::span<const wchar_t> units) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const auto end = std::find(units.begin(), units.end(), L'\0');
    return platform::from_wide_lossy(
        std::span(reinterpret_cast<const char16_t*>(units.data()), static_cast<std::size_t>(end - units.begin())));
}

}  // namespace dunevar::game::hardware
