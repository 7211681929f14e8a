/*
 * Turns one Exotica course record in the image into a finished world::Course. build_exotica_course
 * reads the record, its texture block and its recipe in turn, walks the recipe into meshes,
 * collision and a route, and derives the path, item boxes and fall-out height from those results.
 * Each of these reads can end the build early through TRY_ASSIGN, so the later steps rely on the
 * earlier ones having succeeded.
 */
#include "games/cruisn/tracks.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "games/cruisn/layout_walk.hpp"
#include "games/cruisn/track_data.hpp"
#include "games/cruisn/track_path.hpp"

namespace dunevar::cruisn {
namespace {

// A raw route of this many points or fewer is no racing route.
constexpr std::size_t min_route_points = 20;
// A kart counts as fallen out this far below the lowest road.
constexpr float fall_out_depth = 240.0f;
// A viewer on entry k is shown the pieces of the entries this close to it.
constexpr std::uint32_t draw_reach = 4;

constexpr std::size_t atlantis = 1;
constexpr std::size_t mars = 11;

glm::vec3 sky_colour(std::size_t course) {
    if (course == atlantis) return {0.05f, 0.16f, 0.32f};
    if (course == mars) return {0.3f, 0.12f, 0.08f};
    return {0.4f, 0.65f, 0.9f};
}

// Four identical lists per entry, one per facing quadrant.
std::vector<std::vector<std::uint32_t>> draw_lists(std::uint32_t entries) {
    std::vector<std::vector<std::uint32_t>> lists;
    lists.reserve(std::size_t{entries} * 4);
    for (std::uint32_t k = 0; k < entries; ++k) {
        std::vector<std::uint32_t> near;
        // The window is clipped at both ends: with 10 entries, k = 2 lists 0 to 6 and k = 8 lists
        // 4 to 9. The body runs only when there is at least one entry, so entries - 1 cannot wrap.
        const std::uint32_t last = std::min(k + draw_reach, entries - 1);
        for (std::uint32_t e = k > draw_reach ? k - draw_reach : 0; e <= last; ++e) near.push_back(e);
        // Entry k owns lists 4k to 4k + 3, so a reader finds one from the entry and the quadrant
        // alone.
        for (int quadrant = 0; quadrant < 4; ++quadrant) lists.push_back(near);
    }
    return lists;
}

}  // namespace

// Uses the same format as course.name in build_exotica_course, so a listed name equals the name of
// the built course.
std::vector<std::string> exotica_course_names() {
    std::vector<std::string> names;
    names.reserve(exotica_plain_names.size());
    for (std::string_view name : exotica_plain_names) names.push_back(fmt::format("Exotica: {}", name));
    return names;
}

base::Result<world::Course> build_exotica_course(std::span<const std::uint8_t> image, std::size_t index) {
    if (index >= exotica_course_count) return base::fail("no such Exotica course");

    world::Course course;
    TRY_ASSIGN(const ExoticaCourseRecord record, read_exotica_course_record(image, index));
    TRY_ASSIGN(const std::vector<std::uint8_t> texture_block,
               read_exotica_block(image, record.textures_start, record.textures_end));
    TRY_ASSIGN(const std::vector<rom::TextureState> states,
               scan_exotica_texture_directory(texture_block, course.textures));
    TRY_ASSIGN(const ExoticaRecipe recipe, read_exotica_recipe(image, record.recipe));
    if (recipe.entries > exotica_max_layout_entries)
        return base::fail("Exotica recipe too long: {} layout entries, at most {}", recipe.entries,
                          exotica_max_layout_entries);

    TRY_ASSIGN(ExoticaLayout layout, walk_exotica_layout(image, recipe, states, index));
    // A route of exactly 20 points is still refused; 21 is the shortest that passes.
    if (!layout.finished || layout.route.size() <= min_route_points)
        return base::fail("Exotica recipe missing finish/racing route");
    TRY_ASSIGN(course.path, exotica_racing_path(layout.route));

    const std::string_view name = exotica_plain_names[index];
    course.sections.push_back(world::CourseSection{std::string(name), 0});
    course.name = fmt::format("Exotica: {}", name);
    // The layout gives up its meshes and collision here, so the item boxes and the lowest road
    // below must read course.collision, not layout.collision.
    course.meshes = std::move(layout.meshes);
    course.collision = std::move(layout.collision);
    course.item_boxes = exotica_item_boxes(course.path, course.collision);
    course.draw_lists = draw_lists(recipe.entries);
    // With the lowest road at -100, the fall-out height becomes -340.
    course.fall_out = world::FallOutRule::constant(exotica_lowest_road(course.collision) - fall_out_depth);
    const glm::vec3 sky = sky_colour(index);
    course.clear_colour = sky;
    course.sky_top = sky;
    // Lifts each channel towards white for the horizon: 0.4 becomes 0.58, while 1 would stay 1.
    course.sky_horizon = sky * 0.7f + 0.3f;
    course.sky_bottom = sky;
    course.laps = 1;
    course.point_to_point = true;
    return course;
}

}  // namespace dunevar::cruisn
