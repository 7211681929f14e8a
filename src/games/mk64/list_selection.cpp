/*
 * Reads raw segment-6 wrapper lists to learn which segment-7 lists a course draws and with which
 * texture state, then matches them to the decoded commands by command index. select_drawn_lists
 * runs the steps in order: section tables fill the drawn lists, chunk lists and primed states,
 * root lists take over when no chunk lists remain, then extra lists and scroll values follow.
 * apply_course_edits changes commands and vertices in place and belongs before the selection,
 * whose root search and reach walks depend on the commands.
 */
#include "games/mk64/list_selection.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/bytes.hpp"
#include "platform/env.hpp"
#include "rom/rom_image.hpp"

namespace dunevar::mk64 {
namespace {

// A segment-6 address, as in this row, names a wrapper and is resolved to the lists it calls; a
// segment-7 address names the list itself.
constexpr CourseListValue values_3[] = {{0x0600B278, 8, false}};
constexpr CourseListValue values_6[] = {{0x07009D58, 68, false}, {0x07009CD0, 23, false}};
constexpr CourseListValue values_7[] = {{0x0700A6A8, -150, true}, {0x0700A648, -150, true}};
constexpr CourseListValue values_18[] = {{0x07003DD0, 15, false}, {0x07003E40, 15, false}, {0x07003EB0, 15, false},
                                         {0x07003F30, 15, false}, {0x070036A8, 15, false}, {0x07009880, -150, true}};

constexpr std::uint32_t segment_of(std::uint32_t address) { return address >> 24; }

// `state` and `budget` are shared by all levels, so a texture set in a nested list still holds
// after it returns, and commands read there count against the whole collection. Running out of
// depth, data or budget ends the walk quietly and keeps the calls found so far.
void collect_calls(std::span<const std::uint8_t> segment6, std::uint32_t address, std::uint32_t depth,
                   PrimedState& state, std::vector<PrimedCall>& out, std::size_t& budget) {
    if (depth > max_primed_depth) return;
    if (segment_of(address) == 7) {
        out.push_back({address, state});
        return;
    }
    if (segment_of(address) != 6) return;

    std::size_t at = address & 0xFFFFFF;
    for (std::size_t n = 0; n < max_primed_list_commands && base::fits(segment6, at, 8); ++n, at += 8) {
        if (budget == 0) return;
        --budget;
        const std::uint32_t w0 = rom::read_be_u32(segment6, at);
        const std::uint32_t w1 = rom::read_be_u32(segment6, at + 4);
        // Bits 24 to 26 of the second word hold the tile number in both tile commands; only tile 0
        // is tracked.
        const bool tile0 = ((w1 >> 24) & 7) == 0;
        switch (w0 >> 24) {
            case 0x06:
                collect_calls(segment6, w1, depth + 1, state, out, budget);
                if ((w0 & 0xFF0000) == 0x010000) return;  // a branch: no return here
                break;
            case 0xB8: return;
            case 0xFD:
                if (segment_of(w1) == 5) {
                    state.present = 1;
                    state.image = w1 & 0xFFFFFF;
                    state.format = (w0 >> 21) & 7;
                }
                break;
            case 0xF5:
                // Tile commands met before the first segment-5 image are ignored, so the size
                // keeps its 32 by 32 default until then.
                if (state.present && tile0) {
                    state.format = state.tile_format = (w0 >> 21) & 7;
                    state.s_mode = (w1 >> 8) & 3;
                    state.t_mode = (w1 >> 18) & 3;
                }
                break;
            case 0xF2:
                if (state.present && tile0) {
                    // Corners are in quarter texels, so the shift also drops two fraction bits,
                    // and the last texel is inclusive: a corner of 124 gives 31 + 1 = 32.
                    state.width = ((w1 >> 14) & 0x3FF) + 1;
                    state.height = ((w1 >> 2) & 0x3FF) + 1;
                }
                break;
            default: break;
        }
    }
}

std::vector<PrimedCall> primed_calls_of(std::span<const std::uint8_t> segment6, std::uint32_t address) {
    PrimedState state;
    std::vector<PrimedCall> calls;
    collect_primed_calls(segment6, address, 0, state, calls);
    return calls;
}

std::string primed_text(const std::map<std::size_t, PrimedState>& primed) {
    std::string out = "[";
    for (const auto& [index, s] : primed) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("({}, image {:#x} format {} {}x{} tile format {} s {} t {})", index, s.image, s.format,
                           s.width, s.height, s.tile_format, s.s_mode, s.t_mode);
    }
    return out + "]";
}

// Step through every section table, gathering drawn lists and chunk lists.
base::Status read_section_tables(const Mk64CourseInfo& info, std::span<const std::uint8_t> image,
                                 const CourseSegments& segments, ListSelection& out) {
    // Command index to list id. Ids count up from 0 by first appearance across all tables, so at
    // this stage list id n sits at out.drawn[n].
    std::unordered_map<std::size_t, std::uint32_t> ids;
    for (const SectionTable& table : info.section_tables) {
        const bool in_segment9 = segment_of(table.address) == 9;
        const std::span<const std::uint8_t> source = in_segment9 ? image : std::span(segments.segment6);
        const std::uint64_t base = in_segment9 ? segments.seg9_base : 0;
        for (std::size_t i = 0; i < table.count; ++i) {
            // Entries are four-byte big-endian addresses: entry 3 of a table at offset 0x100 is
            // read at 0x10C, plus seg9_base for a segment-9 table.
            const std::uint64_t at = base + (table.address & 0xFFFFFF) + 4 * i;
            if (!base::fits(source, at, 4))
                return base::fail("section table {:08X} runs past its data at entry {}", table.address, i);
            const std::uint32_t address = rom::read_be_u32(source, static_cast<std::size_t>(at));
            // Tables share chunks by entry index, so entry i of each table adds to the same chunk.
            // Growing before the calls are read keeps a place for an entry that draws nothing.
            if (out.chunk_lists.size() < i + 1) out.chunk_lists.resize(i + 1);

            for (const PrimedCall& call : primed_calls_of(segments.segment6, address)) {
                const auto index = command_index_of(segments.lists, call.address);
                if (!index) continue;
                // A call with no texture set records nothing, leaving room for a later primed call
                // of the same list.
                if (call.state.present) out.primed.try_emplace(*index, call.state);
                // The size is taken before the insertion, so the first new list gets id 0; for a
                // known list `it` holds the old id.
                auto [it, added] = ids.try_emplace(*index, static_cast<std::uint32_t>(ids.size()));
                if (added) out.drawn.push_back({*index, it->second});
                std::vector<std::uint32_t>& chunk = out.chunk_lists[i];
                if (std::find(chunk.begin(), chunk.end(), it->second) == chunk.end()) chunk.push_back(it->second);
            }
        }
    }
    return base::ok();
}

// Row order matters: a later row overwrites the value of a command that an earlier row also
// reached, while a mark once set stays.
void read_scroll_values(const Mk64CourseInfo& info, const CourseSegments& segments, ListSelection& out) {
    for (const CourseListValue& row : course_list_values(info.index)) {
        std::vector<std::size_t> starts;
        if (segment_of(row.address) == 6) {
            for (const PrimedCall& call : primed_calls_of(segments.segment6, row.address))
                if (auto index = command_index_of(segments.lists, call.address)) starts.push_back(*index);
        } else if (auto index = command_index_of(segments.lists, row.address)) {
            starts.push_back(*index);
        }
        for (const std::size_t start : starts) {
            CommandSet reached;
            collect_reachable_lists(segments.lists, start, reached);
            for (const std::size_t index : reached.indices()) {
                out.values[index] = row.value;
                if (row.marked) out.marked.insert(index);
            }
        }
    }
}

}  // namespace

void collect_primed_calls(std::span<const std::uint8_t> segment6, std::uint32_t address, std::uint32_t depth,
                          PrimedState& state, std::vector<PrimedCall>& out) {
    std::size_t budget = primed_command_budget;
    collect_calls(segment6, address, depth, state, out, budget);
}

void mark_loaded_vertices(std::span<world::RomVertex> vertices, std::uint8_t alpha,
                          const std::optional<std::array<std::uint8_t, 3>>& colour, const DisplayCommand& command) {
    if (command.kind != CommandKind::Vertices) return;
    const std::uint64_t first = command.w4;
    // Vertices past the end of the span are skipped: with 100 vertices, a load of 8 from 96 marks
    // 96 to 99.
    for (std::uint64_t i = first; i < first + command.w8 && i < vertices.size(); ++i) {
        world::RomVertex& v = vertices[static_cast<std::size_t>(i)];
        v.a = static_cast<float>(alpha) / 255.0f;
        if (colour) {
            v.r = static_cast<float>((*colour)[0]) / 255.0f;
            v.g = static_cast<float>((*colour)[1]) / 255.0f;
            v.b = static_cast<float>((*colour)[2]) / 255.0f;
        }
    }
}

std::span<const CourseListValue> course_list_values(std::uint64_t index) {
    switch (index) {
        case 3: return values_3;
        case 6: return values_6;
        case 7: return values_7;
        case 18: return values_18;
        default: return {};
    }
}

CourseLoadOptions course_load_options_from_environment() {
    return {platform::env_defined("DUNEVAR_ALL_LISTS"), platform::env_defined("DUNEVAR_DEBUG_PRIME")};
}

base::Status apply_course_edits(const Mk64CourseInfo& info, DisplayList& lists, std::span<world::RomVertex> vertices) {
    // Cuts go first so that the tinting walks already see the new list ends. Overwriting the
    // command in place keeps the other command indices valid.
    for (const std::uint32_t cut : info.cut_points) {
        if (auto index = command_index_of(lists, cut)) {
            lists.commands[*index] = DisplayCommand{};
            lists.commands[*index].kind = CommandKind::End;
        }
    }
    WalkBudget pass;
    // Order matters where two lists load the same vertex: the later alpha wins, and a later tint
    // without a colour keeps the earlier colour.
    for (const TintedList& tinted : info.tinted_lists) {
        const auto index = command_index_of(lists, tinted.address);
        if (!index) continue;
        walk_display_list_from(
            lists, *index, 0, vertices,
            [&](std::span<world::RomVertex> v, const DisplayCommand& command) {
                mark_loaded_vertices(v, tinted.alpha, tinted.colour, command);
            },
            pass);
    }
    return require_whole_pass(pass, "tint");
}

base::Result<ListSelection> select_drawn_lists(const Mk64CourseInfo& info, std::span<const std::uint8_t> image,
                                               const CourseSegments& segments, const CourseLoadOptions& options) {
    ListSelection out;
    TRY_STATUS(read_section_tables(info, image, segments, out));
    if (options.debug_prime)
        fmt::print(stderr, "course {} primed lists: {}\n", info.index, primed_text(out.primed));

    // Clearing the chunk lists sends a course with section tables down the root-list path below.
    // The tables have been read by then, so their primed states are kept and a table that runs
    // past its data still fails the load.
    if (!out.chunk_lists.empty() && options.all_lists) out.chunk_lists.clear();
    if (out.chunk_lists.empty()) {
        // Arenas have no section tables: every list nothing calls is drawn.
        out.drawn.clear();
        for (const std::size_t root : find_root_lists(segments.lists)) out.drawn.push_back({root, world::no_list_id});
    }
    // An extra list may now be drawn twice; the mesh pass drops repeated triangles.
    for (const std::uint32_t extra : info.extra_lists)
        if (auto index = command_index_of(segments.lists, extra)) out.drawn.push_back({*index, world::no_list_id});

    read_scroll_values(info, segments, out);
    return out;
}

}  // namespace dunevar::mk64
