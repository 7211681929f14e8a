/*
 * Turns bytes into code points and back, and builds checks, repairs and trimming on that. The
 * validity check, the lossy copy and the trim share one loop: decode at an index, then continue at
 * the returned next. Decoding moves on by at least one byte even when the sequence is broken, so
 * these loops end on any input.
 */
#include "base/utf8.hpp"

namespace base {

CodePoint decode_utf8_at(std::string_view text, std::size_t at) {
    const std::size_t n = text.size();
    const auto b0 = static_cast<std::uint8_t>(text[at]);
    if (b0 < 0x80) return {b0, at + 1, true};
    // Lead byte: how many continuation bytes follow and the range the first
    // of them may take (excludes overlong forms, surrogates and values above
    // U+10FFFF).
    int need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {replacement_character, at + 1, false};
    }
    std::size_t j = at + 1;
    int got = 0;
    while (got < need && j < n) {
        const auto b = static_cast<std::uint8_t>(text[j]);
        // The offending byte is not consumed, so it is decoded afresh as a possible lead byte. For
        // E0 80, 80 is below A0: the result ends after E0, and 80 then counts as a second broken
        // sequence.
        if (b < lo || b > hi) break;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        // Only the first continuation byte has a narrowed range.
        lo = 0x80;
        hi = 0xBF;
        ++got;
        ++j;
    }
    // Also reached when the text ends in mid-sequence; j is then text.size().
    if (got != need) return {replacement_character, j, false};
    return {cp, j, true};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = decode_utf8_at(text, i);
        if (!c.valid) return false;
        i = c.next;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = decode_utf8_at(text, i);
        if (c.valid) {
            out.append(text.substr(i, c.next - i));
        } else {
            // One broken byte can become three here, so the result may outgrow the reserved size.
            append_utf8(out, replacement_character);
        }
        i = c.next;
    }
    return out;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_unicode_space(char32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = decode_utf8_at(text, i);
        // A broken sequence decodes to U+FFFD, which is not a space, so it is kept.
        if (!is_unicode_space(c.value)) {
            if (begin == text.size()) begin = i;
            end = c.next;
        }
        i = c.next;
    }
    // Empty or all-space text leaves begin at text.size() and end at 0.
    if (begin >= end) return {};
    return text.substr(begin, end - begin);
}

}  // namespace base
