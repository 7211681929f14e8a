/*
 * Turns a cartridge image and a catalogue record into a complete course. The loader decodes the
 * segments, converts the vertices, applies the course's edits, selects the drawn lists, and then
 * walks display lists twice: once for meshes and once for collision. Path, item boxes, actors,
 * fall-out rule and colours are added around that geometry. The edits have to come before both
 * walks, since drawn and collision geometry are read from the same lists and vertices. The first
 * failing step ends the load with its error, so no partly filled course is returned.
 */
#include "games/mk64/rom_course.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/bytes.hpp"
#include "games/mk64/actors.hpp"
#include "games/mk64/course_mesh.hpp"
#include "games/mk64/course_rules.hpp"

namespace dunevar::mk64 {

const std::array<std::uint32_t, mk64_rom_course_count> ITEM_BOX_OFFSETS = {
    0x9498, 0x7250,  0x9370,  0xB3D0,  0x18110, 0x7810, 0x18E78, 0xDB80, 0xFDE8, 0x143E0,
    0x23AE0, 0x22E88, 0x9B80, 0x16338, 0xCB40,  0x38,   0x80,    0x28,   0x13EC0, 0x58,
};

const std::array<std::array<std::uint8_t, 9>, mk64_rom_course_count> COURSE_COLOURS = {{
    {0x80, 0xB8, 0xF8, 0xD8, 0xE8, 0xF8, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x30, 0x08, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x71, 0x46, 0xFF, 0xFF, 0xB8, 0x63, 0x5F, 0x28, 0x0F},
    {0x1C, 0x0B, 0x5A, 0x00, 0x63, 0xA4, 0x00, 0x63, 0xA4},
    {0x30, 0x98, 0x78, 0xD8, 0xE8, 0xF8, 0x30, 0x98, 0x78},
    {0xEE, 0x90, 0xFF, 0xFF, 0xE0, 0xF0, 0xFF, 0xE0, 0xF0},
    {0x80, 0xB8, 0xF8, 0xD8, 0xE8, 0xF8, 0xD8, 0xE8, 0xF8},
    {0x00, 0x12, 0xFF, 0xC5, 0xD3, 0xFF, 0xFF, 0xB8, 0x63},
    {0x00, 0x02, 0x5E, 0xD1, 0x41, 0x17, 0xD1, 0x41, 0x17},
    {0xC3, 0xE7, 0xFF, 0xFF, 0xC0, 0x00, 0xFF, 0xC0, 0x00},
    {0x80, 0xB8, 0xF8, 0xD8, 0xE8, 0xF8, 0xD8, 0xE8, 0xF8},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x14, 0x1E, 0x38, 0x28, 0x3C, 0x6E, 0x00, 0x00, 0x00},
    {0x80, 0xB8, 0xF8, 0xD8, 0xE8, 0xF8, 0xD8, 0xE8, 0xF8},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x71, 0x46, 0xFF, 0xFF, 0xB8, 0x63, 0xFF, 0xE0, 0xF0},
    {0xFF, 0xAE, 0x00, 0xFF, 0xE5, 0x7C, 0x16, 0x91, 0x16},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
}};

namespace {

constexpr std::size_t point_stride = 8;
// An entry holds a four-byte list address, a surface byte, a section byte and two bytes of flags.
constexpr std::size_t track_section_entry = 8;
// Marks triangles of the catalogue's extra collision lists, which have no entry in the
// track-section table to take a section from.
constexpr std::uint8_t extra_list_section = 0xFF;

std::vector<glm::vec3> positions(const std::vector<SegmentRecord>& records) {
    std::vector<glm::vec3> out;
    out.reserve(records.size());
    for (const SegmentRecord& r : records) out.push_back(r.position);
    return out;
}

// k picks one of the row's three colours, 0 to 2; bytes scale to 0..1, so 0x80 becomes about
// 0.502.
glm::vec3 colour_at(const std::array<std::uint8_t, 9>& row, std::size_t k) {
    return glm::vec3{static_cast<float>(row[3 * k]) / 255.0f, static_cast<float>(row[3 * k + 1]) / 255.0f,
                     static_cast<float>(row[3 * k + 2]) / 255.0f};
}

// An empty list gives the largest float, which is no usable height; the loader rejects empty
// collision before calling this.
float lowest_corner(const std::vector<world::CollisionTri>& collision) {
    float lowest = std::numeric_limits<float>::max();
    for (const world::CollisionTri& t : collision) lowest = std::min({lowest, t.a.y, t.b.y, t.c.y});
    return lowest;
}

void walk_collision(const DisplayList& lists, std::size_t start, mk64::CollisionContext& context, WalkBudget& pass) {
    // Every starting list begins with unset slots, so its triangles cannot pick up vertices a
    // previous list loaded. The triangles gathered so far stay in the context, and the budget runs
    // on.
    context.slots = unset_vertex_slots();
    walk_display_list_from(lists, start, 0, context, process_f3dex_command, pass);
}

}  // namespace

base::Result<CourseGeometry> build_course_meshes(const Mk64CourseInfo& info, const CourseSegments& segments,
                                                 std::span<const world::RomVertex> vertices,
                                                 const ListSelection& selection, const CourseLoadOptions& options) {
    // A single builder serves all drawn lists, so a later list continues with the textures and
    // meshes of the earlier ones.
    CourseMeshBuilder builder(vertices, segments.segment5, selection, info.index, options.debug_prime);
    WalkBudget pass;
    for (const DrawnList& drawn : selection.drawn) builder.draw_list(segments.lists, drawn, pass);
    // Checked once after the last list, because the budget is shared: a pass that ran out would
    // otherwise return partial meshes as if they were whole.
    TRY_STATUS(require_whole_pass(pass, "mesh"));
    CourseGeometry out;
    out.textures = std::move(builder).take_textures();
    out.meshes = std::move(builder).take_meshes();
    return out;
}

base::Result<std::vector<world::CollisionTri>> build_course_collision(const Mk64CourseInfo& info,
                                                                      const CourseSegments& segments,
                                                                      std::span<const world::RomVertex> vertices) {
    CollisionContext context;
    context.vertices = vertices;
    WalkBudget pass;
    for (const CollisionList& extra : info.collision_lists) {
        const auto start = command_index_of(segments.lists, extra.address);
        // A list address that matches no command is passed over, here and in the table below,
        // rather than failing the course.
        if (!start) continue;
        // Extra lists carry no flags of their own. All three fields must be set before each walk,
        // since the context is reused from list to list.
        context.section_flags = 0;
        context.surface = extra.surface;
        context.section = extra_list_section;
        walk_collision(segments.lists, *start, context, pass);
    }
    if (info.track_sections) {
        const std::span<const std::uint8_t> seg6 = segments.segment6;
        // The table has no stored length: the loop ends at an entry with a zero address, or fails
        // where the segment runs out.
        for (std::size_t at = *info.track_sections;; at += track_section_entry) {
            // The end mark needs only its address word.
            const auto address = base::be_u32_at(seg6, at);
            // An unreadable address is an empty optional, which does not equal zero, so it falls
            // through to the error below. An end mark filling the segment's last four bytes is
            // therefore accepted, while a real entry needs all eight.
            if (address == 0u) break;
            if (!address || !base::fits(seg6, at, track_section_entry))
                return base::fail("track-section table runs past segment 6");
            const auto start = command_index_of(segments.lists, *address);
            if (!start) continue;
            // For an entry at 0x100 the address is at 0x100, the surface at 0x104, the section at
            // 0x105 and the flags at 0x106.
            context.section_flags = rom::read_be_u16(seg6, at + 6);
            context.surface = seg6[at + 4];
            context.section = seg6[at + 5];
            walk_collision(segments.lists, *start, context, pass);
        }
    }
    TRY_STATUS(require_whole_pass(pass, "collision"));
    // The triangles are a member of a local, which a plain return would copy, so the move is
    // spelled out.
    return std::move(context.triangles);
}

base::Result<std::vector<glm::vec3>> read_racing_path(std::span<const std::uint8_t> segment6,
                                                      const Mk64CourseInfo& info) {
    // Only the first record is checked here; a path that starts inside the segment but holds too
    // few nodes gets the same error from the size test below.
    if (!base::fits(segment6, info.path_offset, point_stride)) return base::fail("course path missing");
    // No limit is put on the number of nodes, unlike the item boxes, which are capped.
    std::vector<glm::vec3> path = positions(read_segment_records(segment6, info.path_offset, point_stride,
                                                                 std::numeric_limits<std::size_t>::max()));
    if (path.size() < min_path_nodes) return base::fail("course path missing");
    return path;
}

std::vector<glm::vec3> read_item_boxes(std::span<const std::uint8_t> segment6, std::uint64_t index) {
    // An unknown course has no boxes, which is not an error; the same goes for an offset outside
    // the segment.
    if (index >= ITEM_BOX_OFFSETS.size()) return {};
    const std::size_t at = ITEM_BOX_OFFSETS[index];
    if (!base::fits(segment6, at, point_stride)) return {};
    return positions(read_segment_records(segment6, at, point_stride, max_item_boxes));
}

void apply_course_colours(world::Course& course, std::uint64_t index) {
    // An index outside the table leaves the course's colours as they were.
    if (index >= COURSE_COLOURS.size()) return;
    const auto& row = COURSE_COLOURS[index];
    course.sky_top = colour_at(row, 0);
    course.sky_horizon = colour_at(row, 1);
    course.clear_colour = course.sky_horizon;
    course.sky_bottom = colour_at(row, 2);
}

base::Result<world::Course> load_rom_course(const rom::RomImage& rom, const Mk64CourseInfo& info) {
    return load_rom_course(rom, info, course_load_options_from_environment());
}

base::Result<world::Course> load_rom_course(const rom::RomImage& rom, const Mk64CourseInfo& info,
                                            const CourseLoadOptions& options) {
    // The decoded segment-5 image is dropped here; callers that need it use
    // load_rom_course_with_textures directly.
    TRY_ASSIGN(RomCourseWithTextures loaded, load_rom_course_with_textures(rom, info, options));
    return std::move(loaded.course);
}

base::Result<RomCourseWithTextures> load_rom_course_with_textures(const rom::RomImage& rom, const Mk64CourseInfo& info,
                                                                 const CourseLoadOptions& options) {
    TRY_ASSIGN(CourseSegments segments, decode_course_segments(rom.data, info.index));
    std::vector<world::RomVertex> vertices = convert_rom_vertices(segments.vertices);
    // Changes the lists and the converted vertices in place, so it has to run before list
    // selection and both geometry builds.
    TRY_STATUS(apply_course_edits(info, segments.lists, vertices));
    TRY_ASSIGN(const ListSelection selection, select_drawn_lists(info, rom.data, segments, options));

    TRY_ASSIGN(CourseGeometry geometry, build_course_meshes(info, segments, vertices, selection, options));
    TRY_ASSIGN(std::vector<world::CollisionTri> collision, build_course_collision(info, segments, vertices));
    // Also guards lowest_corner below, which needs at least one triangle.
    if (collision.empty()) return base::fail("no collision geometry found");

    world::Course course;
    // Only race courses need a path. A battle course keeps an empty one and zero laps, so the
    // eight-node minimum never fails it.
    if (!info.battle) {
        TRY_ASSIGN(course.path, read_racing_path(segments.segment6, info));
        course.laps = 3;
    } else {
        course.laps = 0;
    }
    course.item_boxes = read_item_boxes(segments.segment6, info.index);

    // Measured before the triangles are moved into the course further down.
    const float lowest = lowest_corner(collision);
    // The test is for presence, so a recorded height of 0 is used as it is. Without a record the
    // height lies 10 under the lowest corner: a lowest corner at -50 gives -60.
    const float base_height = info.fall_height ? *info.fall_height : lowest - 10.0f;
    CourseActors actors = place_actors(rom.data, info.index, segments.segment6);

    course.name = std::string(info.name);
    course.meshes = std::move(geometry.meshes);
    course.textures = std::move(geometry.textures);
    course.collision = std::move(collision);
    // Copied, since the selection is const. cull_overhead_geometry later reads these lists in
    // groups of four per track section.
    course.draw_lists = selection.chunk_lists;
    course.models = std::move(actors.models);
    course.props = std::move(actors.placements);
    course.sky = std::move(actors.sky);
    course.sky_textures = std::move(actors.sky_textures);
    // Takes both heights: the recorded or derived one, and the true lowest corner.
    course.fall_out = mk64_fall_out_rule(info.index, base_height, lowest);
    apply_course_colours(course, info.index);
    course.point_to_point = false;
    // Segment 5 can be given away only now that the meshes have been built from it.
    return RomCourseWithTextures{std::move(course), std::move(segments.segment5)};
}

}  // namespace dunevar::mk64
