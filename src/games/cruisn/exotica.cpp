/*
 * Reads the car table of a cartridge image into names, titles and models. Opening checks the
 * release and then reads the table; each row gives a name pointer and a file range, and the file
 * is inflated before its title and model are decoded. A bad row costs only its own fields, while a
 * table outside the image fails the whole read.
 */
#include "games/cruisn/exotica.hpp"

#include <algorithm>
#include <utility>

#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "games/cruisn/inflate.hpp"
#include "games/mk64/f3dex2.hpp"

namespace dunevar::cruisn {
namespace {

// Cartridge pointers are N64 virtual addresses of the image mapped there.
constexpr std::uint32_t virtual_base = 0x7FFFF400;
constexpr std::size_t max_title_bytes = 32;

// The NUL-terminated text at `offset`; empty when no NUL comes before the end.
std::string read_name(std::span<const std::uint8_t> image, std::uint32_t offset) {
    if (offset >= image.size()) return {};
    const auto text = image.subspan(offset);
    const auto nul = std::find(text.begin(), text.end(), std::uint8_t{0});
    if (nul == text.end()) return {};
    return base::utf8_lossy(text.first(static_cast<std::size_t>(nul - text.begin())));
}

ExoticaFile read_file(std::span<const std::uint8_t> image, std::size_t entry) {
    base::BeCursor row(image, entry);
    const std::uint32_t name_pointer = row.u32();
    const std::uint32_t start = row.u32();
    const std::uint32_t end = row.u32();

    ExoticaFile file;
    // For example 0x80000400 becomes offset 0x1000. A pointer below the base wraps to 0x80000C00
    // or more, which read_name() answers with an empty name when it lies past the image.
    file.name = read_name(image, name_pointer - virtual_base);  // wraps modulo 2^32
    // The entry is kept even when inflation fails, so later files keep their table positions.
    if (auto bytes = inflate_exotica_file(image, start, end)) {
        file.title = read_block_title(*bytes);
        file.model = decode_car_model(*bytes);
    }
    return file;
}

}  // namespace

base::Result<ExoticaData> open_exotica_rom(rom::RomImage image) {
    // Compares the hash carried by the image; nothing is hashed here.
    if (image.sha1 != exotica_sha1)
        return base::fail("Cruis'n Exotica ROM not recognised (SHA-1 {}); the USA release is required", image.sha1);
    return read_exotica_data(std::move(image));
}

base::Result<ExoticaData> read_exotica_data(rom::RomImage image) {
    const std::span<const std::uint8_t> bytes = image.data;
    if (!base::fits(bytes, exotica_file_table, exotica_file_count * exotica_file_entry_size))
        return base::fail("the Cruis'n Exotica file table lies outside the image ({} bytes)", bytes.size());
    ExoticaData data;
    data.files.reserve(exotica_file_count);
    for (std::size_t i = 0; i < exotica_file_count; ++i)
        data.files.push_back(read_file(bytes, exotica_file_table + exotica_file_entry_size * i));
    // Moved only after the loop, because `bytes` views the data held by this image.
    data.image = std::move(image);
    return data;
}

std::optional<std::vector<std::uint8_t>> inflate_exotica_file(std::span<const std::uint8_t> image, std::uint32_t start,
                                                               std::uint32_t end) {
    // The 64-bit sum cannot wrap for a start near 2^32. Requiring at least one byte after the size
    // word also keeps end - start - 4 from underflowing.
    if (!(std::uint64_t{start} + 4 < end) || end > image.size()) return std::nullopt;
    const std::uint32_t declared = rom::read_be_u32(image, start);
    if (declared > exotica_max_inflated_size) return std::nullopt;
    auto out = inflate_raw(image.subspan(start + 4, end - start - 4), declared);
    if (!out.ok()) return std::nullopt;
    return std::move(out).value();
}

std::string read_block_title(std::span<const std::uint8_t> file) {
    if (file.size() < 12) return {};
    const std::uint32_t offset = rom::read_be_u32(file, 8);
    if (offset > file.size()) return {};
    auto text = file.subspan(offset);
    // Cut before the search, so a title without a NUL keeps its first 32 bytes, where read_name()
    // would return nothing. The cut may split a character, which utf8_lossy() then handles.
    text = text.first(std::min(text.size(), max_title_bytes));
    const auto nul = std::find(text.begin(), text.end(), std::uint8_t{0});
    text = text.first(static_cast<std::size_t>(nul - text.begin()));
    return std::string(base::trim_unicode_space(base::utf8_lossy(text)));
}

base::Error exotica_deflate_error(std::string_view inflater_text) {
    return base::fail("Exotica deflate: {}", inflater_text);
}

std::shared_ptr<const world::DecodedModel> decode_car_model(std::span<const std::uint8_t> file) {
    auto model = mk64::walk_f3dex2_mesh(file, 1);
    if (!model) model = mk64::walk_f3dex2_mesh(file, 0);
    if (!model) return nullptr;
    return std::make_shared<const world::DecodedModel>(std::move(*model));
}

}  // namespace dunevar::cruisn
