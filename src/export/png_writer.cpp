#include "export/png_writer.hpp"

#include <limits>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/file_io.hpp"

namespace dunevar::exports {
namespace {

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
    for (const std::uint8_t b : bytes) crc = crc_entries[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

constexpr std::uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// PNG chunk lengths and image sides stay below 2^31.
constexpr std::uint64_t png_limit = 0x7FFFFFFF;

}  // namespace

std::uint32_t png_crc32(std::span<const std::uint8_t> bytes) { return ~crc_update(0xFFFFFFFFu, bytes); }

void write_png_chunk(std::vector<std::uint8_t>& buffer, std::string_view type, std::span<const std::uint8_t> data) {
    put_be32(buffer, static_cast<std::uint32_t>(data.size()));
    const auto type_bytes = std::span(reinterpret_cast<const std::uint8_t*>(type.data()), 4);
    buffer.insert(buffer.end(), type_bytes.begin(), type_bytes.end());
    buffer.insert(buffer.end(), data.begin(), data.end());
    put_be32(buffer, ~crc_update(crc_update(0xFFFFFFFFu, type_bytes), data));
}

base::Result<std::vector<std::uint8_t>> encode_png(const rom::DecodedTexture& texture) {
    const std::uint64_t width = texture.width, height = texture.height;
    if (width == 0 || height == 0 || width > png_limit || height > png_limit)
        return base::fail("cannot write a {}x{} texture as PNG", width, height);
    const std::uint64_t row = width * 4;
    if (texture.pixels.size() != row * height)
        return base::fail("a {}x{} texture holds {} bytes of pixels, need {}", width, height, texture.pixels.size(),
                          row * height);
    const std::uint64_t raw_size = (row + 1) * height;
    if (raw_size > std::numeric_limits<uLong>::max() / 2)
        return base::fail("a {}x{} texture is too large to write as PNG", width, height);

    // Each row is preceded by its filter type, 0 (none).
    std::vector<std::uint8_t> raw;
    raw.reserve(raw_size);
    for (std::uint64_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto first = texture.pixels.begin() + static_cast<std::ptrdiff_t>(y * row);
        raw.insert(raw.end(), first, first + static_cast<std::ptrdiff_t>(row));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return base::fail("compressing a {}x{} texture failed", width, height);
    packed.resize(packed_size);
    if (packed.size() > png_limit) return base::fail("a {}x{} texture is too large to write as PNG", width, height);

    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(width));
    put_be32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace

    std::vector<std::uint8_t> out(std::begin(png_signature), std::end(png_signature));
    out.reserve(out.size() + 3 * 12 + header.size() + packed.size());
    write_png_chunk(out, "IHDR", header);
    write_png_chunk(out, "IDAT", packed);
    write_png_chunk(out, "IEND", {});
    return out;
}

base::Status export_texture_png(const std::filesystem::path& folder, std::string_view prefix,
                                std::span<const rom::DecodedTexture> textures) {
    for (std::size_t i = 0; i < textures.size(); ++i) {
        TRY_ASSIGN(const std::vector<std::uint8_t> file, encode_png(textures[i]));
        TRY_STATUS(platform::replace_file_atomically(folder / fmt::format("{}{:02}.png", prefix, i), file));
    }
    return base::ok();
}

}  // namespace dunevar::exports
