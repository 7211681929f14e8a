/*
 * Validates UTF-8 text and holds the read pass's failure paths. Each specific failure formats its
 * message and ends in one common function, which keeps the first error and moves the cursor to the
 * end. Later reads then find no input, and the caller takes the error after checking ok().
 */
#include "wire/wire.hpp"

namespace dunevar::network {

bool valid_utf8(Bytes text) {
    const std::uint8_t* p = text.data();
    const std::uint8_t* end = p + text.size();
    // Does no bounds check, so `left` must be tested first; short-circuiting ensures that.
    auto cont = [&](std::size_t i) { return (p[i] & 0xC0) == 0x80; };
    while (p < end) {
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(end - p);
        // 0xC0 and 0xC1 could only start overlong forms of values below 0x80, so they reach the
        // final rejection, like stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            if (left < 2 || !cont(1)) return false;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3 || !cont(1) || !cont(2)) return false;
            // No overlong forms and no surrogate halves.
            if (b == 0xE0 && p[1] < 0xA0) return false;
            // ED A0 80 would be U+D800, the first surrogate.
            if (b == 0xED && p[1] > 0x9F) return false;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return false;
            // No overlong forms and nothing past U+10FFFF.
            if (b == 0xF0 && p[1] < 0x90) return false;
            // F4 90 80 80 would be U+110000.
            if (b == 0xF4 && p[1] > 0x8F) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

base::Error ReadPass::take_error() {
    assert(error_ && "take_error() of a read that did not fail");
    return std::move(*error_);
}

void ReadPass::fail(base::Error e) {
    // Reads after a fault hit the emptied input and fail again; those errors must not replace the
    // original cause.
    if (!failed_) error_ = std::move(e);
    failed_ = true;
    p_ = end_;
}

void ReadPass::fail_end() { fail(base::fail("unexpected end of input")); }

void ReadPass::fail_bool(std::uint8_t b) {
    fail(base::fail("invalid u8 while decoding bool, expected 0 or 1, found {}", b));
}

void ReadPass::fail_tag(std::uint8_t b) {
    fail(base::fail("tag for enum is not valid, found {}", b));
}

// Varints are read at full width first, so 70000 is caught only when it must fit a u16.
void ReadPass::fail_u16(std::uint64_t v) {
    fail(base::fail("Invalid u16 {}: you may have a version disagreement?", v));
}

void ReadPass::fail_u32(std::uint64_t v) {
    fail(base::fail("Invalid u32 {}: you may have a version disagreement?", v));
}

void ReadPass::fail_u128() {
    fail(base::fail("Invalid value (u128 range): you may have a version or configuration disagreement?"));
}

void ReadPass::fail_marker(std::uint8_t m) {
    fail(base::fail("invalid varint marker {}", m));
}

void ReadPass::fail_utf8() { fail(base::fail("string is not valid utf8")); }

void ReadPass::fail_variant(std::uint64_t i, std::uint64_t count) {
    fail(base::fail("invalid value: integer `{}`, expected variant index 0 <= i < {}", i, count));
}

base::Error size_limit_error() { return base::fail("the size limit has been reached"); }

base::Error trailing_bytes_error() { return base::fail("Slice had bytes remaining after deserialization"); }

}  // namespace dunevar::network
