/*
 * Loads a cartridge image and brings it to big-endian byte order from any of three stored orders.
 * The first four bytes choose the conversion, which runs in place before hashing, so the same
 * content gives the same SHA-1 whichever order it came in. Loading from a path adds an early size
 * check and puts the path into the errors, then hands the bytes to the in-memory route.
 */
#include "rom/rom_image.hpp"

#include <cstring>
#include <optional>

#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "rom/sha1.hpp"

namespace dunevar::rom {
namespace {

// Bytes 37 80 40 12 become 80 37 12 40; an odd last byte stays as it is.
void swap_16bit_units(std::span<std::uint8_t> data) {
    const std::size_t units = data.size() / 2;
    std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint8_t a = p[2 * i];
        p[2 * i] = p[2 * i + 1];
        p[2 * i + 1] = a;
    }
}

// Bytes 40 12 37 80 become 80 37 12 40; up to three bytes after the last whole unit stay put.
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

base::Error too_large() { return base::fail("file is too large to be an N64 ROM"); }

// The whole file, or nothing when its length alone refuses it.
base::Result<std::optional<std::vector<std::uint8_t>>> read_image_file(const std::filesystem::path& path) {
    TRY_ASSIGN(platform::InputFile file, platform::InputFile::open(path));
    TRY_ASSIGN(const std::uint64_t size, file.size());
    // An empty optional rather than an error lets the caller report the refusal under "loading"
    // instead of "reading".
    if (size > max_rom_size) return std::optional<std::vector<std::uint8_t>>();
    // One byte more than allowed shows a file that grew since its length was taken.
    TRY_ASSIGN(std::vector<std::uint8_t> data, file.read_to_end(max_rom_size + 1));
    return std::optional(std::move(data));
}

}  // namespace

base::Result<RomImage> rom_image_from_bytes(std::vector<std::uint8_t> data) {
    if (data.size() < min_rom_size) return base::fail("file is too small to be an N64 ROM");
    // Also catches a file that grew while being read, which arrives here one byte over the limit.
    if (data.size() > max_rom_size) return too_large();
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
    auto bytes = read_image_file(path);
    if (!bytes) return std::move(bytes).context("reading {}", shown).take_error();
    if (!bytes->has_value()) return too_large().wrap(fmt::format("loading {}", shown));
    // The first * opens the Result and the second the optional, both tested above.
    return rom_image_from_bytes(std::move(**bytes)).context("loading {}", shown);
}

}  // namespace dunevar::rom
