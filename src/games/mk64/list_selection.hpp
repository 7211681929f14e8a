#pragma once
// Which of a cartridge course's display lists are drawn, and how each starts.
// The per-course edits come first (cut points turned into list ends, tinted
// vertices); then the section tables name, through small segment-6 wrapper
// lists, the segment-7 lists drawn in every track section and quadrant and
// the texture each wrapper put in force before calling them; extra lists
// join; and some lists get a scroll value for their textures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "games/mk64/catalogue.hpp"
#include "games/mk64/course_segments.hpp"
#include "games/mk64/display_list.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

// The texture set-up a segment-6 wrapper has put in force when it calls a
// segment-7 list.
struct PrimedState {
    std::uint32_t present = 0;      // 1 once a segment-5 texture image was set
    std::uint32_t image = 0;        // offset in the segment-5 image
    std::uint32_t format = 0;
    std::uint32_t width = 32;
    std::uint32_t height = 32;
    std::uint32_t tile_format = 0;
    std::uint32_t s_mode = 0;       // two-bit addressing fields of tile 0
    std::uint32_t t_mode = 0;

    bool operator==(const PrimedState&) const = default;
};

struct PrimedCall {
    std::uint32_t address = 0;  // segment 7
    PrimedState state;

    bool operator==(const PrimedCall&) const = default;
};

inline constexpr std::uint32_t max_primed_depth = 12;
inline constexpr std::size_t max_primed_list_commands = 1024;
// Commands one top-level collection may read in all its nested lists. Real
// wrappers read a handful; without a bound, lists that call themselves over
// and over would cost 1024 to the twelfth.
inline constexpr std::size_t primed_command_budget = std::size_t{1} << 16;

// Follows the raw F3DEX wrapper at a segment-6 address (nested calls share
// `state`) and appends one call per segment-7 list reached, with a copy of
// the state at that moment. A segment-7 address is itself the one call.
void collect_primed_calls(std::span<const std::uint8_t> segment6, std::uint32_t address, std::uint32_t depth,
                          PrimedState& state, std::vector<PrimedCall>& out);

// The tinting walk's callback: every vertex a Vertices command names gets
// alpha / 255 and, when given, the colour / 255.
void mark_loaded_vertices(std::span<world::RomVertex> vertices, std::uint8_t alpha,
                          const std::optional<std::array<std::uint8_t, 3>>& colour, const DisplayCommand& command);

// A list whose reachable commands scroll their textures by `value`; marked
// lists scroll a second way too.
struct CourseListValue {
    std::uint32_t address = 0;  // segmented display-list address
    std::int16_t value = 0;
    bool marked = false;
};

// The course's rows, in table order; none for most courses.
std::span<const CourseListValue> course_list_values(std::uint64_t index);

struct DrawnList {
    std::size_t command = 0;  // index in the DisplayList
    std::uint32_t list_id = world::no_list_id;

    bool operator==(const DrawnList&) const = default;
};

struct ListSelection {
    std::vector<DrawnList> drawn;  // in drawing order
    // Per section-table entry index, the list_ids drawn there without
    // repeats: the course's draw_lists.
    std::vector<std::vector<std::uint32_t>> chunk_lists;
    std::map<std::size_t, PrimedState> primed;  // by command index; the first state found wins
    std::unordered_map<std::size_t, std::int16_t> values;  // scroll value by command index
    CommandSet marked;
};

// Switches read from the environment on every load.
struct CourseLoadOptions {
    bool all_lists = false;    // DUNEVAR_ALL_LISTS: draw every root list, ignore the section tables
    bool debug_prime = false;  // DUNEVAR_DEBUG_PRIME: texture priming diagnostics on standard error
};
CourseLoadOptions course_load_options_from_environment();

// The course's edits to the shared data: cut points become list ends, and
// every vertex loaded by a tinted list takes its tint (so every later use of
// those vertices sees it). Unknown addresses are skipped. The tinting walks
// share one budget; a pass cut short fails.
base::Status apply_course_edits(const Mk64CourseInfo& info, DisplayList& lists, std::span<world::RomVertex> vertices);

// Drawn lists, section chunk lists, primed states and scroll values. Fails
// only when a section table runs past its data.
base::Result<ListSelection> select_drawn_lists(const Mk64CourseInfo& info, std::span<const std::uint8_t> image,
                                               const CourseSegments& segments, const CourseLoadOptions& options);

}  // namespace dunevar::mk64
