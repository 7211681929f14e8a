/*
 * Checks the signature, walks the chunks while testing lengths and CRCs, and joins the IDAT
 * payloads. The joined data is then inflated as one stream and the row filters are undone into
 * img.rgba. A failed check returns nothing, not a partial image.
 */
#include "support/png_reader.hpp"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "base/bytes.hpp"
#include "support/deflate.hpp"

namespace support {

namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) { return base::be_u32_at(b, at).value_or(0); }

// Picks whichever of a, b and c lies nearest to a + b - c, ties going to a, then b. For 10, 20, 10
// the estimate is 20, the distances are 10, 0, 10, and b wins.
std::uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

std::optional<PngImage> read_png_rgba8(std::span<const std::uint8_t> f) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || std::memcmp(f.data(), signature, 8) != 0) return std::nullopt;
    PngImage img;
    std::vector<std::uint8_t> packed;
    bool header = false, end = false;
    // Twelve bytes hold a chunk's length, type and CRC. Requiring them here keeps the subtraction
    // in the length check from wrapping.
    for (std::size_t at = 8; at + 12 <= f.size() && !end;) {
        const std::uint32_t len = be32(f, at);
        if (len > f.size() - at - 12) return std::nullopt;
        const std::uint8_t* type = f.data() + at + 4;
        std::span<const std::uint8_t> data = f.subspan(at + 8, len);
        uLong crc = crc32(0L, Z_NULL, 0);
        // The CRC covers the type and the data, but not the length field.
        crc = crc32(crc, type, 4 + len);
        if (be32(f, at + 8 + len) != static_cast<std::uint32_t>(crc)) return std::nullopt;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // The length is tested first so that the indexed header bytes exist.
            if (len != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return std::nullopt;
            img.width = be32(data, 0);
            img.height = be32(data, 4);
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The compressed stream may be split between chunks at any byte, so inflating waits
            // for the end.
            packed.insert(packed.end(), data.begin(), data.end());
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            end = true;
        }
        at += 12 + len;
    }
    if (!header || !end || img.width == 0 || img.height == 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> raw = zlib_decompress(packed);
    const std::size_t row = std::size_t{img.width} * 4;
    // Each row carries one filter byte before its pixels: 2 by 3 pixels need (8 + 1) * 3 = 27
    // bytes.
    if (!raw || raw->size() != (row + 1) * img.height) return std::nullopt;
    img.rgba.assign(row * img.height, 0);
    for (std::size_t y = 0; y < img.height; ++y) {
        const std::uint8_t filter = (*raw)[y * (row + 1)];
        const std::uint8_t* in = raw->data() + y * (row + 1) + 1;
        std::uint8_t* out = img.rgba.data() + y * row;
        const std::uint8_t* up = y > 0 ? out - row : nullptr;
        for (std::size_t x = 0; x < row; ++x) {
            // Neighbours are decoded output, with four bytes back being the same channel of the
            // previous pixel; those outside the image count as 0.
            int a = x >= 4 ? out[x - 4] : 0, b = up ? up[x] : 0, c = (up && x >= 4) ? up[x - 4] : 0;
            int v = in[x];
            switch (filter) {
                case 0: break;
                case 1: v += a; break;
                case 2: v += b; break;
                case 3: v += (a + b) / 2; break;
                case 4: v += paeth(a, b, c); break;
                default: return std::nullopt;
            }
            // The cast wraps modulo 256, as the filters require: 250 + 10 gives 4.
            out[x] = static_cast<std::uint8_t>(v);
        }
    }
    return img;
}

}  // namespace support
