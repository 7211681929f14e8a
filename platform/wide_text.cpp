/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. Outward, the decoder gives a
 * value and the index of the next character; inward, surrogate pairs are joined here before they
 * are encoded.
 */
#include "platform/wide_text.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace platform {
namespace {

void push_utf16(std::vector<char16_t>& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // U+1F600 leaves 0xF600: its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

}  // namespace

std::vector<char16_t> to_wide_nul(std::string_view text) {
    std::vector<char16_t> out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const base::CodePoint c = base::decode_utf8_at(text, i);
        push_utf16(out, c.value);
        i = c.next;
    }
    out.push_back(0);
    return out;
}

std::string from_wide_lossy(std::span<const char16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            base::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            // The low half is already used; without this step it would be read again as a lone
            // surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            base::append_utf8(out, base::replacement_character);
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace platform
