#pragma once
// The cartridge course loader: builds one of the twenty Mario Kart 64
// courses from the image and its catalogue record. Its pieces are public so
// the builders that start from cartridge courses (a course built on another,
// a course joining several) can reuse them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "games/mk64/catalogue.hpp"
#include "games/mk64/course_segments.hpp"
#include "games/mk64/list_selection.hpp"
#include "rom/rom_image.hpp"
#include "world/course.hpp"

namespace dunevar::mk64 {

// Segment-6 offsets of each course's item-box placements, by course index.
extern const std::array<std::uint32_t, mk64_rom_course_count> ITEM_BOX_OFFSETS;
inline constexpr std::size_t max_item_boxes = 256;
inline constexpr std::size_t min_path_nodes = 8;

// Three RGB colours per course: sky top, horizon (also the clear colour), below.
extern const std::array<std::array<std::uint8_t, 9>, mk64_rom_course_count> COURSE_COLOURS;

// The whole loader. Errors: those of decode_course_segments and
// select_drawn_lists, "no collision geometry found", "course path missing",
// and a track-section table that runs past segment 6.
base::Result<world::Course> load_rom_course(const rom::RomImage& rom, const Mk64CourseInfo& info);
base::Result<world::Course> load_rom_course(const rom::RomImage& rom, const Mk64CourseInfo& info,
                                            const CourseLoadOptions& options);

// The loader's course with the segment-5 texture image it decoded, for the
// builders that take more textures from it than the course uses.
struct RomCourseWithTextures {
    world::Course course;
    std::vector<std::uint8_t> segment5;
};
base::Result<RomCourseWithTextures> load_rom_course_with_textures(const rom::RomImage& rom, const Mk64CourseInfo& info,
                                                                 const CourseLoadOptions& options);

// Meshes and textures of the drawn lists (shared texture and mesh state
// across all of them). The walks of all drawn lists share one budget; a pass
// cut short fails (see require_whole_pass).
struct CourseGeometry {
    std::vector<world::CourseMesh> meshes;
    std::vector<rom::DecodedTexture> textures;
};
base::Result<CourseGeometry> build_course_meshes(const Mk64CourseInfo& info, const CourseSegments& segments,
                                   std::span<const world::RomVertex> vertices, const ListSelection& selection,
                                   const CourseLoadOptions& options);

// Collision triangles of the extra collision lists, then of the track-section
// table, all walked on one budget. Fails when that table runs past segment 6
// or the pass is cut short.
base::Result<std::vector<world::CollisionTri>> build_course_collision(const Mk64CourseInfo& info,
                                                                      const CourseSegments& segments,
                                                                      std::span<const world::RomVertex> vertices);

// The racing path of a race course: "course path missing" when it starts past
// segment 6 or has fewer than 8 nodes.
base::Result<std::vector<glm::vec3>> read_racing_path(std::span<const std::uint8_t> segment6,
                                                      const Mk64CourseInfo& info);

// Up to 256 item-box points; none when the list starts past segment 6.
std::vector<glm::vec3> read_item_boxes(std::span<const std::uint8_t> segment6, std::uint64_t index);

// The course's scene colours from COURSE_COLOURS.
void apply_course_colours(world::Course& course, std::uint64_t index);

}  // namespace dunevar::mk64
