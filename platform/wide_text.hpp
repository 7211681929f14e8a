#pragma once
// Text for wide-character system calls: UTF-8 in the program, UTF-16 at the
// Windows boundary. Portable, so it is tested everywhere.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The UTF-16 form of the text (characters above U+FFFF as surrogate pairs)
// followed by one zero unit. Invalid UTF-8 becomes U+FFFD.
std::vector<char16_t> to_wide_nul(std::string_view text);

// UTF-8 text from UTF-16 units; a lone surrogate becomes U+FFFD.
std::string from_wide_lossy(std::span<const char16_t> units);

}  // namespace platform
