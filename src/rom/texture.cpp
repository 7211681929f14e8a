/*
 * Turns texels named by a segmented address into RGBA8 pixels. decode_texture settles the output
 * size first, then takes its source as one span from SegmentTable::slice, or from a zero buffer of
 * the same length, so the per-texel code can index it without bounds checks. convert_all unpacks
 * the raw value of each texel, and a small lambda per format and size pair turns that value into a
 * colour. The colour-indexed lambdas go back to the segment table for each palette entry.
 */
#include "rom/texture.hpp"

#include <cstring>

namespace dunevar::rom {

// The offset is compared with the region's size first, so the subtraction cannot wrap. In a region
// of 100 bytes, offset 96 with length 4 fits and length 5 does not. The top four address bits are
// ignored.
std::optional<std::span<const std::uint8_t>> SegmentTable::slice(std::uint32_t address, std::size_t length) const {
    const auto& segment = segments[(address >> 24) & 0xF];
    const std::size_t offset = address & 0xFFFFFF;
    if (!segment || offset > segment->size() || length > segment->size() - offset) return std::nullopt;
    return segment->subspan(offset, length);
}

namespace {

void put(std::uint8_t* px, const std::array<std::uint8_t, 4>& c) { std::memcpy(px, c.data(), 4); }
void put(std::uint8_t* px, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
}

// One pass over the texels with the raw value of each, texel j at px + 4j.
template <typename Convert>
void convert_all(std::span<const std::uint8_t> src, std::uint8_t size, std::uint32_t n, std::uint8_t* px,
                 Convert convert) {
    const std::uint8_t* s = src.data();
    for (std::uint32_t j = 0; j < n; ++j, px += 4) {
        std::uint32_t t;
        switch (size) {
            // The even texel sits in the high half: byte 0xA3 holds texel 0 = 10 and texel 1 = 3.
            case size_4bit: t = (j & 1) ? s[j >> 1] & 15 : s[j >> 1] >> 4; break;
            case size_8bit: t = s[j]; break;
            case size_16bit: t = std::uint32_t(s[2 * j]) << 8 | s[2 * j + 1]; break;
            default:
                t = std::uint32_t(s[4 * j]) << 24 | std::uint32_t(s[4 * j + 1]) << 16 |
                    std::uint32_t(s[4 * j + 2]) << 8 | s[4 * j + 3];
                break;
        }
        convert(t, px);
    }
}

}  // namespace

DecodedTexture decode_texture(const SegmentTable& segments, std::uint32_t address, std::uint32_t format,
                              std::uint8_t size, std::uint32_t width, std::uint32_t height, std::uint32_t tlut,
                              std::uint32_t palette) {
    const std::uint32_t w = width > 0 ? width : 1;
    const std::uint32_t h = height > 0 ? height : 1;
    // Multiplied in 64 bits, since 65536 x 65536 would come out as 0 in 32 bits and pass the limit
    // below.
    const std::uint64_t texels = std::uint64_t{w} * h;
    DecodedTexture out;
    if (texels > max_decoded_texels) {
        // Dimensions from damaged data: one texel, not gigabytes.
        out.pixels.assign(magenta.begin(), magenta.end());
        // Width and height still have their default of 1 here, which matches the four bytes just
        // assigned.
        return out;
    }
    const auto n = static_cast<std::uint32_t>(texels);
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t{n} * 4);
    std::uint8_t* px = out.pixels.data();

    const auto fill_magenta = [&] {
        for (std::uint32_t j = 0; j < n; ++j) put(px + 4 * std::size_t{j}, magenta);
    };
    // Keeps the switch key below unambiguous: RGBA with a size of 4 would otherwise share key 4
    // with 4-bit YUV.
    if (size > size_32bit || format > format_i) {
        fill_magenta();
        return out;
    }

    // A 4-bit texture of an odd texel count takes one byte more.
    const std::uint64_t bits = (std::uint64_t{4} << size) * n;
    // Nine 4-bit texels are 36 bits: 36 / 8 gives 4, and the leftover half byte adds 1, so 5
    // bytes.
    const std::size_t length = static_cast<std::size_t>(bits / 8 + ((bits & 4) ? 1 : 0));
    // Declared out here because src may point into it until the conversion is done.
    std::vector<std::uint8_t> zeros;
    std::span<const std::uint8_t> src;
    if (auto region = segments.slice(address, length)) {
        src = *region;
    } else {
        // A texture that does not fit is not partly decoded.
        zeros.resize(length);
        src = zeros;
    }

    // Each entry is looked up on its own, so a palette that runs past its segment turns only the
    // missing entries magenta.
    const auto tlut_entry = [&](std::uint32_t entry_address, std::uint8_t* p) {
        if (auto entry = segments.slice(entry_address, 2))
            put(p, rgba5551_to_rgba8(static_cast<std::uint16_t>((*entry)[0] << 8 | (*entry)[1])));
        else
            put(p, magenta);
    };

    switch (format * 4 + size) {
        case format_rgba * 4 + size_16bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                put(p, rgba5551_to_rgba8(static_cast<std::uint16_t>(t)));
            });
            break;
        case format_rgba * 4 + size_32bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                put(p, std::uint8_t(t >> 24), std::uint8_t(t >> 16), std::uint8_t(t >> 8), std::uint8_t(t));
            });
            break;
        case format_ci * 4 + size_4bit: {
            // Entry addresses are 32-bit sums and may name another segment than the texels.
            const std::uint32_t base = tlut + palette * 32;
            convert_all(src, size, n, px, [&](std::uint32_t t, std::uint8_t* p) { tlut_entry(base + 2 * t, p); });
            break;
        }
        case format_ci * 4 + size_8bit:
            convert_all(src, size, n, px, [&](std::uint32_t t, std::uint8_t* p) { tlut_entry(tlut + 2 * t, p); });
            break;
        case format_ia * 4 + size_4bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                // Three bits of intensity and one of alpha: t = 11 gives 5 * 255 / 7 = 182,
                // opaque.
                const auto i = static_cast<std::uint8_t>((t >> 1) * 255 / 7);
                put(p, i, i, i, (t & 1) ? 255 : 0);
            });
            break;
        case format_ia * 4 + size_8bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255: 8 gives 136.
                const auto i = static_cast<std::uint8_t>((t >> 4) * 17);
                put(p, i, i, i, static_cast<std::uint8_t>((t & 15) * 17));
            });
            break;
        case format_ia * 4 + size_16bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                const auto i = static_cast<std::uint8_t>(t >> 8);
                put(p, i, i, i, static_cast<std::uint8_t>(t));
            });
            break;
        case format_i * 4 + size_4bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                // The intensity is used as alpha too, so a black texel is also transparent.
                const auto i = static_cast<std::uint8_t>(t * 17);
                put(p, i, i, i, i);
            });
            break;
        case format_i * 4 + size_8bit:
            convert_all(src, size, n, px, [](std::uint32_t t, std::uint8_t* p) {
                const auto i = static_cast<std::uint8_t>(t);
                put(p, i, i, i, i);
            });
            break;
        // Pairs whose format and size are each in range but have no case, such as 4-bit RGBA, end
        // here.
        default:
            fill_magenta();
            break;
    }
    return out;
}

}  // namespace dunevar::rom
