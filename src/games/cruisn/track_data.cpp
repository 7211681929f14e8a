/*
 * Follows the cartridge's tables from a course to its data, reading big-endian fields and
 * returning an error when a range is bad. A course record gives the recipe's offset and the
 * texture block's range; the recipe locates the piece and layout tables; a layout entry names a
 * piece, whose record gives the range to pass to read_exotica_block. Texture blocks are inflated
 * there too before scan_exotica_texture_directory reads them. The functions share no state, so the
 * caller carries each result to the next call.
 */
#include "games/cruisn/track_data.hpp"

#include <utility>

#include "base/bytes.hpp"
#include "games/cruisn/exotica.hpp"
#include "games/cruisn/inflate.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::cruisn {
namespace {

// True when `size` bytes from a 64-bit offset lie inside the image.
bool inside(std::span<const std::uint8_t> image, std::uint64_t offset, std::size_t size) {
    // The 64-bit comparison comes first, so the cast cannot cut off high bits where size_t has 32.
    return offset <= image.size() && base::fits(image, static_cast<std::size_t>(offset), size);
}

}  // namespace

base::Result<ExoticaCourseRecord> read_exotica_course_record(std::span<const std::uint8_t> image, std::size_t index) {
    // Only the image bounds are checked, so the caller keeps the index within the table. Index 2
    // starts at 0x503C4 + 72 = 0x5040C.
    base::BeCursor row(image, exotica_course_table + exotica_course_record_size * index);
    ExoticaCourseRecord record;
    record.recipe = row.u32();
    row.skip(4);
    record.textures_start = row.u32();
    record.textures_end = row.u32();
    if (row.failed()) return base::fail("Exotica course record {} lies outside the image", index);
    return record;
}

base::Result<std::vector<std::uint8_t>> read_exotica_block(std::span<const std::uint8_t> image, std::uint32_t start,
                                                          std::uint32_t end) {
    // The size word and at least one byte of deflate data.
    if (std::uint64_t{end} <= std::uint64_t{start} + 4 || end > image.size())
        return base::fail("bad Exotica block range");
    // The range check above was done in 64 bits, so a start near 4 GiB cannot wrap past it, and
    // these four bytes lie inside the image.
    const std::uint32_t size = rom::read_be_u32(image, start);
    // Refused before inflating, so a damaged size word cannot ask for a huge output.
    if (size > exotica_max_inflated_size) return base::fail("Exotica block too large");
    // The stream excludes the size word: a block [100, 150) passes 46 bytes from offset 104.
    auto out = inflate_raw(image.subspan(std::size_t{start} + 4, std::size_t{end} - start - 4), size);
    if (!out.ok()) return exotica_deflate_error(out.error().short_form());
    if (out->size() != size) return base::fail("Exotica block size mismatch");
    return std::move(out).value();
}

base::Result<std::vector<rom::TextureState>> scan_exotica_texture_directory(
    std::span<const std::uint8_t> block, std::vector<rom::DecodedTexture>& textures) {
    const auto length = base::be_u32_at(block, 4);
    // Entries take 8 bytes each, so a first state offset of 24 means three entries.
    if (!length || *length % 8 != 0 || *length >= block.size()) return base::fail("bad Exotica texture directory");
    const std::size_t entries = *length / 8;
    // The decoded size is worked out from the states first, so an oversized directory is refused
    // with `textures` still untouched.
    const std::uint64_t bytes = rom::texture_state_table_bytes(block, 0, 0, entries);
    if (bytes > exotica_max_texture_bytes)
        return base::fail("Exotica textures too large: {} bytes decoded, at most {}", bytes, exotica_max_texture_bytes);
    return rom::scan_checked_texture_state_table(block, 0, 0, entries, textures);
}

base::Result<ExoticaRecipe> read_exotica_recipe(std::span<const std::uint8_t> image, std::uint32_t recipe) {
    base::BeCursor header(image, recipe);
    header.skip(4);
    const std::uint32_t entries = header.u32();
    // The two addresses serve only for their difference; the tables are placed relative to the
    // recipe's own offset.
    const std::uint32_t pieces_address = header.u32();
    const std::uint32_t layout_address = header.u32();
    if (header.failed()) return base::fail("Exotica recipe at {} lies outside the image", recipe);
    if (entries == 0) return base::fail("Exotica recipe missing finish/racing route");

    ExoticaRecipe out;
    out.entries = entries;
    // For a recipe at 0x1000 the piece table is at 0x1040; if the layout address is 0x300 above
    // the piece address, the layout table is at 0x1340.
    out.piece_table = std::uint64_t{recipe} + exotica_recipe_header_size;
    // Summed in 64 bits: a layout address below the piece table's wraps the
    // difference to nearly 4 GiB, which lands beyond the image and is refused
    // there instead of wrapping back onto unrelated bytes.
    out.layout_table = out.piece_table + std::uint32_t(layout_address - pieces_address);
    return out;
}

base::Result<ExoticaLayoutEntry> read_exotica_layout_entry(std::span<const std::uint8_t> image,
                                                           const ExoticaRecipe& recipe, std::uint32_t k) {
    const std::uint64_t at = recipe.layout_table + exotica_layout_entry_size * std::uint64_t{k};
    // Only the first four bytes of the 16-byte entry are read, so only those must lie inside the
    // image.
    if (!inside(image, at, 4)) return base::fail("Exotica layout entry {} lies outside the image", k);
    const std::size_t offset = static_cast<std::size_t>(at);
    // The piece number is in bytes 0 and 1 and the flags in byte 3; byte 2 is not used.
    return ExoticaLayoutEntry{rom::read_be_u16(image, offset), image[offset + 3]};
}

base::Result<ExoticaPieceRecord> read_exotica_piece_record(std::span<const std::uint8_t> image,
                                                           const ExoticaRecipe& recipe, std::uint16_t piece) {
    const std::uint64_t at = recipe.piece_table + exotica_piece_record_size * std::uint64_t{piece};
    if (!inside(image, at, exotica_piece_record_size))
        return base::fail("Exotica piece record {} lies outside the image", piece);
    // The six fields fill exactly the 24 bytes checked above, so the cursor is not asked for
    // failure again. The block range itself is checked later, by read_exotica_block.
    base::BeCursor row(image, static_cast<std::size_t>(at));
    ExoticaPieceRecord record;
    record.start = row.u32();
    record.end = row.u32();
    record.exit.x = row.f32();
    record.exit.y = row.f32();
    record.exit.z = row.f32();
    record.heading_degrees = row.f32();
    return record;
}

}  // namespace dunevar::cruisn
