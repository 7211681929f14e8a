/*
 * Tells software GL renderers from all others by a case-insensitive substring search.
 */
#include "engine/render_adapter.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace engine {

DeviceType gl_device_type(std::string_view renderer) {
    std::string lower(renderer);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a non-ASCII byte in a signed char would give.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 5> software{"llvmpipe", "softpipe", "swiftshader", "gdi generic",
                                                       "software renderer"};
    for (std::string_view s : software) {
        if (lower.find(s) != std::string::npos) return DeviceType::Cpu;
    }
    return DeviceType::Other;
}

}  // namespace engine
