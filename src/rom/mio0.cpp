#include "rom/mio0.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "rom/rom_image.hpp"

namespace dunevar::rom {
namespace {

constexpr std::size_t header_size = 16;
constexpr std::size_t max_copy = 18;
// The most one flag word can produce: 32 copies of the longest length.
constexpr std::size_t word_output = 32 * max_copy;
// Copies move whole 8-byte words and may write up to this far past the
// bytes they keep; the output carries that much spare room until the end.
constexpr std::size_t slack = 32;
// The output grows in steps of this many bytes just ahead of the writes, so
// it is never filled twice over its whole length.
constexpr std::size_t grow_step = 16 * 1024;

// The most bytes the streams inside the input can produce: every literal
// byte once, every back-reference entry at the longest copy.
std::uint64_t output_bound(std::size_t in_size, std::uint32_t refs_at, std::uint32_t literals_at) {
    const std::uint64_t literals = literals_at < in_size ? in_size - literals_at : 0;
    const std::uint64_t refs = refs_at < in_size ? (in_size - refs_at) / 2 : 0;
    return literals + refs * max_copy;
}

void copy8(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, 8);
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
    std::vector<std::uint8_t> out;
    out.reserve(cap + slack);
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
            if (out.size() < std::min(cap, pos + word_output) + slack) {
                out.resize(std::min(cap, pos + grow_step) + slack);
            }
        }

        // A run of literal flags copies that many literal bytes at once. The
        // used bits are shifted out at the top and zeros come in at the
        // bottom, so the run never reaches past the word's remaining bits.
        const int run = std::countl_one(flags);
        if (run > 0) {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(run), size - pos);
            if (literal_pos >= end || end - literal_pos < n) return base::fail("truncated MIO0 literal stream");
            assert(pos + n <= cap && "MIO0 output bound");
            std::memcpy(o + pos, src + literal_pos, n);
            pos += n;
            literal_pos += n;
            if (pos >= size) break;
            flags = run < 32 ? flags << run : 0;
            bits_left -= run;
            if (bits_left == 0) continue;
        }

        // The next flag is 0: a back-reference.
        flags <<= 1;
        --bits_left;
        if (ref_pos >= end || end - ref_pos < 2) return base::fail("truncated MIO0 back-reference stream");
        const std::uint32_t v = std::uint32_t(src[ref_pos]) << 8 | src[ref_pos + 1];
        ref_pos += 2;
        const std::size_t back = (v & 0xFFF) + 1;
        const std::size_t length = (v >> 12) + 3;
        if (back > pos) return base::fail("corrupt MIO0 back-reference");
        // The excess of a copy that runs past the size is dropped, so it is never kept.
        const std::size_t n = std::min(length, cap - pos);
        assert((n == length || cap == size) && "MIO0 output bound");
        std::uint8_t* const to = o + pos;
        const std::uint8_t* const from = to - back;
        if (back >= 8) {
            // Each word reads only bytes that earlier words have finished,
            // so this matches the byte-by-byte copy; past n it writes spare room.
            copy8(to, from);
            copy8(to + 8, from + 8);
            copy8(to + 16, from + 16);
        } else {
            // Byte by byte: a distance shorter than a word repeats the bytes just written.
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        }
        pos += n;
        if (pos >= size) break;
    }
    out.resize(size);
    return out;
}

base::Result<std::vector<std::uint8_t>> decompress_mio0_at(std::span<const std::uint8_t> image, std::uint64_t offset) {
    if (offset >= image.size()) return base::fail("block at {:#x} lies outside the image", offset);
    return decompress_mio0(image.subspan(static_cast<std::size_t>(offset)));
}

}  // namespace dunevar::rom
