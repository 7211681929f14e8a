#pragma once
// UTF-8 decoding for text that comes from outside: cartridge strings, saved
// files and system calls. A broken sequence becomes one U+FFFD for the bytes
// it used, as the Unicode standard recommends.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t replacement_character = 0xFFFD;

struct CodePoint {
    char32_t value = 0;  // replacement_character for a broken sequence
    std::size_t next = 0;  // index just past the bytes used
    bool valid = false;
};

// Decodes the code point starting at `at` (< text.size()).
CodePoint decode_utf8_at(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

bool is_valid_utf8(std::string_view text);

// The text with every broken sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// Unicode White_Space characters.
bool is_unicode_space(char32_t cp);

// Valid UTF-8 text without white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace base
