#include "rom/rom_image.hpp"

#include <cstring>

#include "platform/files.hpp"
#include "rom/sha1.hpp"

namespace dunevar::rom {
namespace {

void swap_16bit_units(std::span<std::uint8_t> data) {
    const std::size_t units = data.size() / 2;
    std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint8_t a = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = a;
    }
}

void reverse_32bit_units(std::span<std::uint8_t> data) {
    const std::size_t units = data.size() / 4;
    std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t w;
        std::memcpy(&w, p + 4 * i, 4);
        w = w >> 24 | (w >> 8 & 0xFF00u) | (w << 8 & 0xFF0000u) | w << 24;
        std::memcpy(p + 4 * i, &w, 4);
    }
}

}  // namespace

base::Result<RomImage> rom_image_from_bytes(std::vector<std::uint8_t> data) {
    if (data.size() < min_rom_size) return base::fail("file is too small to be an N64 ROM");
    const std::uint32_t first = read_be_u32(data, 0);
    switch (first) {
        case 0x80371240u:
            break;
        case 0x37804012u:
            swap_16bit_units(data);
            break;
        case 0x40123780u:
            reverse_32bit_units(data);
            break;
        default:
            return base::fail("file is not an N64 ROM (unknown header)");
    }
    TRY_ASSIGN(const Sha1Digest digest, sha1_digest(data));
    RomImage image;
    image.sha1 = sha1_hex(digest);
    image.data = std::move(data);
    return image;
}

base::Result<RomImage> load_rom_image(const std::filesystem::path& path) {
    const std::string shown = platform::path_text(path);
    auto bytes = platform::read_file(path);
    if (!bytes) return std::move(bytes).context("reading {}", shown).take_error();
    return rom_image_from_bytes(std::move(bytes).value()).context("loading {}", shown);
}

}  // namespace dunevar::rom
