#include "rom/mio0.hpp"

#include <algorithm>
#include <cassert>

#include "rom/rom_image.hpp"

namespace dunevar::rom {
namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t max_copy = 18;

// The most bytes the streams inside the input can produce: every literal
// byte once, every back-reference entry at the longest copy.
std::uint64_t output_bound(std::size_t in_size, std::uint32_t refs_at, std::uint32_t literals_at) {
    const std::uint64_t literals = literals_at < in_size ? in_size - literals_at : 0;
    const std::uint64_t refs = refs_at < in_size ? (in_size - refs_at) / 2 : 0;
    return literals + refs * max_copy;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> decompress_mio0(std::span<const std::uint8_t> in) {
    if (in.size() < header_size || in[0] != 'M' || in[1] != 'I' || in[2] != 'O' || in[3] != '0')
        return base::fail("missing MIO0 header");
    const std::uint32_t size = read_be_u32(in, 4);
    const std::uint32_t refs_at = read_be_u32(in, 8);
    const std::uint32_t literals_at = read_be_u32(in, 12);
    if (size == 0) return std::vector<std::uint8_t>{};

    // The header's size is trusted only as far as the input could fill it, so
    // the output never outgrows this and a lying size fails once the input runs out.
    const std::size_t cap =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, output_bound(in.size(), refs_at, literals_at)));
    std::vector<std::uint8_t> out(cap);
    std::uint8_t* const o = out.data();
    std::size_t pos = 0;

    const std::uint8_t* const src = in.data();
    const std::size_t end = in.size();
    std::size_t flag_pos = header_size;
    std::size_t ref_pos = refs_at;
    std::size_t literal_pos = literals_at;
    std::uint32_t flags = 0;
    int bits_left = 0;

    while (true) {
        if (bits_left == 0) {
            if (flag_pos > end - 4) return base::fail("truncated MIO0 flag stream");
            flags = read_be_u32(in, flag_pos);
            flag_pos += 4;
            bits_left = 32;
        }
        const bool literal = (flags & 0x80000000u) != 0;
        flags <<= 1;
        --bits_left;

        if (literal) {
            if (literal_pos >= end) return base::fail("truncated MIO0 literal stream");
            assert(pos < cap && "MIO0 output bound");
            o[pos++] = src[literal_pos++];
        } else {
            if (ref_pos >= end || end - ref_pos < 2) return base::fail("truncated MIO0 back-reference stream");
            const std::uint32_t v = std::uint32_t(src[ref_pos]) << 8 | src[ref_pos + 1];
            ref_pos += 2;
            const std::size_t back = (v & 0xFFF) + 1;
            const std::size_t length = (v >> 12) + 3;
            if (back > pos) return base::fail("corrupt MIO0 back-reference");
            // The excess of a copy that runs past the size is dropped, so it is never made.
            const std::size_t n = std::min(length, cap - pos);
            assert((n == length || cap == size) && "MIO0 output bound");
            // Byte by byte: a distance shorter than the length repeats the bytes just written.
            const std::uint8_t* from = o + pos - back;
            for (std::size_t i = 0; i < n; ++i) o[pos + i] = from[i];
            pos += n;
        }
        if (pos >= size) break;
    }
    return out;
}

base::Result<std::vector<std::uint8_t>> decompress_mio0_at(std::span<const std::uint8_t> image, std::uint64_t offset) {
    if (offset >= image.size()) return base::fail("block at {:#x} lies outside the image", offset);
    return decompress_mio0(image.subspan(static_cast<std::size_t>(offset)));
}

}  // namespace dunevar::rom
