#pragma once
// Cruis'n Exotica data for synthetic images: the car file table with its
// names and deflate blocks, and the track data (course records, texture
// blocks, recipes with their piece and layout tables, and piece blocks of
// parts, draw records and F3DEX2 commands).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "support/display_list_assembler.hpp"
#include "support/image_builder.hpp"

namespace support {

inline constexpr std::size_t exotica_table_offset = 0x4EFE0;
inline constexpr std::uint32_t n64_virtual_base = 0x7FFFF400;

struct ExoticaEntry {
    std::string name;                // stored NUL-terminated
    std::vector<std::uint8_t> file;  // inflated content, stored as u32 size + raw deflate
};

// The table with `entries` first; the rest of the 28 rows stay zero (an
// empty range and a name pointer below the image). Names and blocks go from
// `data_at` on; returns the offset past them.
std::size_t write_exotica_table(ImageBuilder& b, std::span<const ExoticaEntry> entries,
                                std::size_t data_at = 0x50000);

// A file holding only its title: words 0 and 4 (the model headers) zero, the
// word at 8 pointing at the text at 12, stored with a NUL unless `nul` is false.
std::vector<std::uint8_t> exotica_title_file(std::string_view title, bool nul = true);

// A car file with its title and, in model slot 1, a box-shaped model of
// six quads 40 x 20 x 80 units across, drawn with one 16 x 8 RGBA16 texture
// when `textured`, else untextured.
std::vector<std::uint8_t> exotica_car_file(std::string_view title, bool textured);

// --- Tracks ---

inline constexpr std::size_t exotica_course_table_offset = 0x503C4;

// Part flags as the track builder reads them.
inline constexpr std::uint32_t exotica_plain_part = 0;           // road floor, steep triangles dropped
inline constexpr std::uint32_t exotica_route_part = 8;           // a node of the piece's route
inline constexpr std::uint32_t exotica_floor_only_part = 0x1000; // only upward floor collides
inline constexpr std::uint32_t exotica_wall_part = 0x20001;      // steep triangles are walls
inline constexpr std::uint32_t exotica_offroad_part = 0x30000;   // ground class 1

// Layout entry flag: the racing route ends with this entry's piece.
inline constexpr std::uint8_t exotica_finish = 1;

// A piece block as it inflates: the 24-byte header, then what is appended
// (8-byte aligned: vertices, command runs, draw records), then the part
// table, which bytes() writes last and points the header at.
class ExoticaPieceWriter {
public:
    struct Draw {
        std::uint16_t texture = 0;  // texture-state index
        std::uint32_t run = 0;      // offset of the command run
        std::uint8_t commands = 0;
    };

    ExoticaPieceWriter();

    std::uint32_t append(std::span<const std::uint8_t> bytes);
    std::uint32_t vertices(std::span<const N64Vertex> vertices);
    // Appends the list and gives the draw record that runs all of it.
    Draw draw(const F3dex2List& list, std::uint16_t texture = 0);

    // A part with these draw records (appended now) and flags.
    ExoticaPieceWriter& part(std::uint32_t flags, std::span<const Draw> draws);
    ExoticaPieceWriter& part(std::uint32_t flags, std::initializer_list<Draw> draws);
    // A part of one draw record holding the triangle a, b, c.
    ExoticaPieceWriter& triangle_part(std::uint32_t flags, const std::array<N64Vertex, 3>& corners,
                                      std::uint16_t texture = 0);
    // A part of one draw record holding the quad (a, b, c), (a, c, d).
    ExoticaPieceWriter& quad_part(std::uint32_t flags, const std::array<N64Vertex, 4>& corners,
                                  std::uint16_t texture = 0);

    std::size_t part_count() const { return parts_.size(); }
    std::vector<std::uint8_t> bytes() const;

private:
    struct Part {
        std::uint32_t flags = 0;
        std::uint32_t records = 0;
        std::uint8_t count = 0;
    };

    std::vector<std::uint8_t> bytes_;
    std::vector<Part> parts_;
};

// One texture-state entry of a course's texture block. Its set-up list sets
// the image, tile 0, loads (only when it has texels) and sets the tile size.
struct ExoticaTextureState {
    std::vector<std::uint8_t> texels;  // empty: the state loads no texture
    std::uint32_t format = 0;          // RGBA
    std::uint32_t size = 2;            // 16-bit
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t cms = 0, cmt = 0;    // mirror 1, clamp 2
    std::uint32_t shift_s = 0, shift_t = 0;
    std::uint32_t uls = 0, ult = 0;    // tile origin in texels
};

// The directory (8 bytes an entry), the set-up lists, then the texels. With
// no states the block is 8 zero bytes: an empty directory.
std::vector<std::uint8_t> exotica_texture_block(std::span<const ExoticaTextureState> states);

struct ExoticaTrackPiece {
    std::vector<std::uint8_t> block;  // inflated
    glm::vec3 exit{0.0f};             // where the next piece attaches, cartridge units
    float heading = 0.0f;             // the next piece's turn, degrees
};

struct ExoticaLayoutRow {
    std::uint16_t piece = 0;
    std::uint8_t flags = 0;
};

struct ExoticaTrack {
    std::vector<std::uint8_t> textures;  // inflated texture block
    std::vector<ExoticaTrackPiece> pieces;
    std::vector<ExoticaLayoutRow> layout;
};

// Where write_exotica_track put things, for tests that patch them.
struct ExoticaTrackAt {
    std::size_t record = 0;                 // the course record
    std::size_t recipe = 0;
    std::size_t piece_table = 0;
    std::size_t layout_table = 0;
    std::size_t textures = 0;               // the texture block's start
    std::vector<std::size_t> piece_blocks;  // each piece block's start
    std::size_t end = 0;                    // past everything written
};

// The track as course `course`: its course record, and from `at` on the
// texture block, the piece blocks and the recipe (piece table at +64, the
// layout table right after it, the memory-map addresses to match).
ExoticaTrackAt write_exotica_track(ImageBuilder& b, std::size_t course, const ExoticaTrack& track,
                                   std::size_t at = 0x60000);

// A road piece along +z from its origin, in cartridge units: one route part
// per segment (a flat quad the road's width), and walls along both edges.
struct ExoticaRoad {
    float length = 2400.0f;       // along the centre line
    float turn = 0.0f;            // degrees over the piece; positive bends toward +x
    float rise = 0.0f;            // height gained over the piece
    float width = 1200.0f;
    std::uint32_t segments = 4;
    float wall_height = 200.0f;   // 0: no walls
    std::uint16_t texture = 0;
};
ExoticaTrackPiece exotica_road_piece(const ExoticaRoad& road);

// A drivable track of walled road pieces with one texture: straights,
// bends both ways, a climb and a descent, the finish, and a run-off piece
// after it: about 5,600 course units of route before the finish.
ExoticaTrack exotica_sample_track();

}  // namespace support
