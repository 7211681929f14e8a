#pragma once
// The Cruis'n Exotica track data in the cartridge: the course table, the
// compressed blocks that hold a course's textures and its pieces, and the
// recipe that chains pieces into a track. Every read is checked against the
// image; the caller gets the data or an error, never a read outside.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "rom/texture_state.hpp"

namespace dunevar::cruisn {

// Twelve records of 36 bytes in course order.
inline constexpr std::size_t exotica_course_table = 0x503C4;
inline constexpr std::size_t exotica_course_record_size = 36;

// The recipe header; the piece table follows it.
inline constexpr std::size_t exotica_recipe_header_size = 64;
inline constexpr std::size_t exotica_piece_record_size = 24;
inline constexpr std::size_t exotica_layout_entry_size = 16;

// A texture block of 16 MiB holding nothing but 4-bit texels decodes to
// 128 MiB of RGBA8. A directory whose entries ask for more keeps loading the
// same texels over and over (a small block can name millions of 256 x 256
// textures); it is refused before anything is decoded.
inline constexpr std::uint64_t exotica_max_texture_bytes = std::uint64_t{128} << 20;

// The cartridge stores exit headings in degrees.
inline constexpr float exotica_degrees_to_radians = 0.017453292f;

// The fields of a course record the builder reads.
struct ExoticaCourseRecord {
    std::uint32_t recipe = 0;          // image offset R of the recipe
    std::uint32_t textures_start = 0;  // the texture block's range [start, end)
    std::uint32_t textures_end = 0;
};

// Image offsets as 64-bit values: a layout table computed from a lying
// recipe may lie far beyond any image, and must stay there to be refused.
struct ExoticaRecipe {
    std::uint32_t entries = 0;      // N, layout entries
    std::uint64_t piece_table = 0;  // R + 64
    std::uint64_t layout_table = 0; // R + 64 + (A_l - A_p), the difference taken modulo 2^32
};

struct ExoticaLayoutEntry {
    std::uint16_t piece = 0;
    std::uint8_t flags = 0;  // bit 0: the racing route ends with this entry's piece

    bool finish() const { return (flags & 1) != 0; }
};

struct ExoticaPieceRecord {
    std::uint32_t start = 0;     // the piece's compressed block [start, end)
    std::uint32_t end = 0;
    glm::vec3 exit{0.0f};        // where the next piece attaches, in this piece's frame
    float heading_degrees = 0;   // the next piece's turn about +y
};

// Course `index` (0 to 11) of the course table.
base::Result<ExoticaCourseRecord> read_exotica_course_record(std::span<const std::uint8_t> image, std::size_t index);

// The S bytes of the block [start, end): a big-endian u32 S (at most 16 MiB)
// and a raw deflate stream that must inflate to exactly S bytes. Errors:
// "bad Exotica block range", "Exotica block too large", "Exotica deflate: {}",
// "Exotica block size mismatch".
base::Result<std::vector<std::uint8_t>> read_exotica_block(std::span<const std::uint8_t> image, std::uint32_t start,
                                                          std::uint32_t end);

// The texture states of a texture block, in directory order, with the
// textures they load appended to `textures`. The directory's length is the
// state offset of its first entry; "bad Exotica texture directory" when that
// is not a multiple of 8 below the block length, "Exotica textures too large:
// ..." when the textures would decode to more than exotica_max_texture_bytes.
base::Result<std::vector<rom::TextureState>> scan_exotica_texture_directory(
    std::span<const std::uint8_t> block, std::vector<rom::DecodedTexture>& textures);

// The recipe at image offset R; "Exotica recipe missing finish/racing route"
// when it has no layout entries.
base::Result<ExoticaRecipe> read_exotica_recipe(std::span<const std::uint8_t> image, std::uint32_t recipe);

// Layout entry k and piece record p of a recipe.
base::Result<ExoticaLayoutEntry> read_exotica_layout_entry(std::span<const std::uint8_t> image,
                                                           const ExoticaRecipe& recipe, std::uint32_t k);
base::Result<ExoticaPieceRecord> read_exotica_piece_record(std::span<const std::uint8_t> image,
                                                           const ExoticaRecipe& recipe, std::uint16_t piece);

}  // namespace dunevar::cruisn
