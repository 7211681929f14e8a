/*
 * Builds a PNG in memory and can write it to disk. The encoder checks the size against the pixel
 * count, copies the rows into a buffer with a filter byte before each, compresses that buffer in
 * one call, and wraps header and packed data in chunks. Each chunk's checksum comes from a
 * table-driven CRC. The raw copy, the packed data and the output exist together for a while,
 * besides the caller's pixels.
 */
#include "base/png.hpp"

#include <array>
#include <fstream>
#include <limits>

#include <zlib.h>

#include "base/bytes.hpp"

namespace base {

namespace {

// Entry n is the register after the eight bits of byte n have been shifted out, so crc_update
// needs one lookup per byte.
constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> crc_entries = crc_table();

// The running register, before the final complement.
std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // Passing the returned register back in continues the same checksum, which lets a chunk cover
    // type and data without joining them.
    for (const std::uint8_t b : bytes) crc = crc_entries[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG chunk lengths and image sides stay below 2^31.
constexpr std::uint64_t png_limit = 0x7FFFFFFF;

}  // namespace

// No bytes give 0, since the start value is complemented straight back.
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes) { return ~crc_update(0xFFFFFFFFu, bytes); }

// type must hold four bytes. data must not lie inside buffer, whose growth may move it, and its
// size must fit 32 bits.
void write_png_chunk(std::vector<std::uint8_t>& buffer, std::string_view type, std::span<const std::uint8_t> data) {
    append_be32(buffer, static_cast<std::uint32_t>(data.size()));
    const auto type_bytes = std::span(reinterpret_cast<const std::uint8_t*>(type.data()), 4);
    buffer.insert(buffer.end(), type_bytes.begin(), type_bytes.end());
    buffer.insert(buffer.end(), data.begin(), data.end());
    append_be32(buffer, ~crc_update(crc_update(0xFFFFFFFFu, type_bytes), data));
}

Result<std::vector<std::uint8_t>> encode_png_rgba8(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, int level) {
    if (width == 0 || height == 0 || width > png_limit || height > png_limit)
        return fail("PNG: size {}x{}", width, height);
    // In 64 bits, because four times a width of 2^30 would already wrap in 32. With both sides
    // below 2^31, row * height stays below 2^64.
    const std::uint64_t row = std::uint64_t{width} * 4;
    if (rgba.size() != row * height)
        return fail("PNG: {} bytes of pixels for {}x{}, need {}", rgba.size(), width, height, row * height);
    // One filter byte per row is added: 2x2 pixels are 16 bytes and make 18 raw ones. The limit
    // below is half of uLong's range, which leaves compressBound room to add its overhead.
    const std::uint64_t raw_size = (row + 1) * height;
    // zlib counts in uLong, 32 bits on Windows.
    if (raw_size > std::numeric_limits<uLong>::max() / 2) return fail("PNG: {}x{} is too large", width, height);

    // Each row is preceded by its filter type, 0 (none).
    std::vector<std::uint8_t> raw;
    raw.reserve(raw_size);
    for (std::uint64_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto first = rgba.begin() + static_cast<std::ptrdiff_t>(y * row);
        raw.insert(raw.end(), first, first + static_cast<std::ptrdiff_t>(row));
    }
    // packed_size goes in as the room available and comes out as the bytes written, hence the
    // resize below.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        return fail("PNG: compressing {} bytes failed", raw.size());
    packed.resize(packed_size);
    if (packed.size() > png_limit) return fail("PNG: {}x{} is too large", width, height);

    std::vector<std::uint8_t> header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace

    std::vector<std::uint8_t> out(std::begin(png_signature), std::end(png_signature));
    // Each of the three chunks adds 12 bytes: length, type and CRC, four each.
    out.reserve(out.size() + 3 * 12 + header.size() + packed.size());
    write_png_chunk(out, "IHDR", header);
    write_png_chunk(out, "IDAT", packed);
    write_png_chunk(out, "IEND", {});
    return out;
}

Result<void> write_png_rgba8(const std::filesystem::path& path, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> rgba) {
    // Encoding comes before the file is opened, so refused pixels leave an existing file as it
    // was.
    Result<std::vector<std::uint8_t>> bytes = encode_png_rgba8(width, height, rgba);
    if (!bytes) return std::move(bytes).take_error().wrap(fmt::format("writing {}", path.string()));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return fail("writing {}: cannot open the file", path.string());
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // Buffered bytes may be written only on close, so the stream is checked after it.
    file.close();
    if (!file) return fail("writing {}: the write failed", path.string());
    return {};
}

}  // namespace base
