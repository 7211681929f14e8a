#pragma once
// The Mario Kart 64 side of the course list: the static records of the 20
// cartridge courses that the cartridge course loader reads, and the names
// of all 25 courses of this side, whose position is the course index.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dunevar::mk64 {

// Segmented display-list addresses carry the segment in the top byte.
struct CollisionList {
    std::uint32_t address = 0;
    std::optional<std::uint8_t> surface;  // surface code given to its triangles
};

// Every vertex loaded by the list gets this alpha and, when given, this colour.
struct TintedList {
    std::uint32_t address = 0;
    std::uint8_t alpha = 255;
    std::optional<std::array<std::uint8_t, 3>> colour;
};

// A table of big-endian display-list pointers.
struct SectionTable {
    std::uint32_t address = 0;
    std::uint16_t count = 0;
};

struct Mk64CourseInfo {
    std::optional<std::uint32_t> track_sections;  // offset in segment 6; absent for arenas
    std::optional<float> fall_height;             // absent: the loader derives it
    std::string_view name;
    std::span<const CollisionList> collision_lists;  // collision beyond the track sections
    std::span<const std::uint32_t> cut_points;       // commands turned into end of list
    std::span<const TintedList> tinted_lists;
    std::span<const std::uint32_t> extra_lists;      // always drawn, outside the section tables
    std::span<const SectionTable> section_tables;
    std::uint32_t index = 0;        // position in the catalogue and in the cartridge's course table
    std::uint32_t path_offset = 0;  // offset in segment 6 of the racing path; 0 for arenas
    bool battle = false;
};

inline constexpr std::size_t mk64_rom_course_count = 20;
inline constexpr std::size_t mk64_course_count = 25;
inline constexpr std::size_t test_course_index = 24;

extern const std::array<Mk64CourseInfo, mk64_rom_course_count> MK64_COURSES;

// The 20 cartridge course names, then the game's own four and "Test".
std::vector<std::string> mk64_course_names();

}  // namespace dunevar::mk64
