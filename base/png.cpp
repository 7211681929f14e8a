#include "base/png.hpp"

#include <fstream>

#include <zlib.h>

#include "base/bytes.hpp"

namespace base {

namespace {

// Length, type, data, and the CRC-32 of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, static_cast<uInt>(out.size() - start));
    append_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_rgba8(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return fail("PNG: size {}x{}", width, height);
    const std::size_t row = std::size_t{width} * 4;
    if (rgba.size() != row * height)
        return fail("PNG: {} bytes of pixels for {}x{}, need {}", rgba.size(), width, height, row * height);

    // Each row is preceded by its filter type, 0 (none).
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                   rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return fail("PNG: compressing {} bytes failed", raw.size());
    packed.resize(packed_size);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    append_be32(header, width);
    append_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive, no interlace
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

Result<void> write_png_rgba8(const std::filesystem::path& path, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> rgba) {
    Result<std::vector<std::uint8_t>> bytes = encode_png_rgba8(width, height, rgba);
    if (!bytes) return std::move(bytes).take_error().wrap(fmt::format("writing {}", path.string()));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return fail("writing {}: cannot open the file", path.string());
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    file.close();
    if (!file) return fail("writing {}: the write failed", path.string());
    return {};
}

}  // namespace base
