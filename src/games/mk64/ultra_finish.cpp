/*
 * Completes a merged course by appending textures, link roads, a start line, the fall-out rule and
 * a sea disc to it. Roads and meshes refer to textures by index in joined.textures, so
 * finish_ultra_course notes the list's length first and numbers its additions in push order. The
 * road builder also receives the flattened course paths, taken before it runs.
 */
#include "games/mk64/ultra_finish.hpp"

#include <cstdint>

#include <glm/vec4.hpp>

#include "games/mk64/course_dressing.hpp"
#include "games/mk64/link_road.hpp"
#include "games/mk64/track_pieces.hpp"

namespace dunevar::mk64 {

namespace {

constexpr float sea_radius = 85000.0f;
constexpr float sea_height = -1300.0f;
constexpr std::size_t sea_segments = 128;
constexpr glm::vec4 sea_colour{0.12f, 0.37f, 0.57f, 1.0f};

// Bright edges, a dark band across the top two rows and dark lines where
// x AND 30 is 0, on a body whose second channel ripples with x mod 5.
world::DecodedTexture ultra_road(Rgba edge, Rgba dark, Rgba body) {
    return generated_texture(128, 64, [&](std::uint32_t x, std::uint32_t y) {
        if (x < 5 || x > 122) return edge;
        // Masking with 30 ignores bit 0, so the dark lines are two texels wide: x = 32 and 33, 64
        // and 65, 96 and 97.
        if (y < 2 || (x & 30) == 0) return dark;
        Rgba c = body;
        c[1] = static_cast<std::uint8_t>(c[1] + x % 5);
        return c;
    });
}

}  // namespace

world::DecodedTexture ultra_road_texture() {
    return ultra_road({255, 221, 70, 255}, {213, 71, 12, 255}, {255, 113, 22, 255});
}

world::DecodedTexture ultra_blue_texture() {
    return ultra_road({232, 247, 255, 255}, {16, 62, 136, 255}, {25, 123, 239, 255});
}

world::DecodedTexture checker_texture() {
    return generated_texture(64, 16, [](std::uint32_t x, std::uint32_t y) {
        return (x / 8 + y / 8) % 2 == 0 ? Rgba{247, 250, 255, 255} : Rgba{21, 30, 43, 255};
    });
}

std::vector<glm::vec3> flatten_course_paths(const world::Course& joined) {
    std::vector<glm::vec3> out;
    const auto& sections = joined.sections;
    // A section ends at its successor's first node, so a last section without one is left out.
    // First nodes 0, 100, 150 and 250 give nodes 0 to 99 and 150 to 249.
    for (std::size_t s = 0; s + 1 < sections.size(); s += 2) {
        const std::size_t end = std::min<std::size_t>(sections[s + 1].first_node, joined.path.size());
        for (std::size_t i = sections[s].first_node; i < end; ++i) out.push_back(glm::vec3{joined.path[i].x, 0.0f, joined.path[i].z});
    }
    return out;
}

void finish_ultra_course(world::Course& joined, std::span<const std::vector<glm::vec3>> links,
                         std::vector<world::PlacedRule> placed) {
    const std::uint64_t first = joined.textures.size();
    std::vector<world::DecodedTexture> pieces = track_piece_textures();
    joined.textures.push_back(ultra_road_texture());
    joined.textures.push_back(ultra_blue_texture());
    joined.textures.push_back(std::move(pieces[2]));  // the panel
    joined.textures.push_back(std::move(pieces[3]));  // the chevrons

    RoadTemplates templates;
    // These four indices must follow the order of the pushes above, or the surfaces swap textures.
    templates.road.texture = first;
    templates.wall.texture = first + 1;
    templates.underside.texture = first + 2;
    templates.strips.texture = first + 3;
    templates.strips.scroll_alt = -20;
    templates.strips.overlay = 1;

    const std::vector<glm::vec3> avoid = flatten_course_paths(joined);
    build_link_roads(joined, links, templates, true, [&](std::size_t) { return avoid; });

    joined.textures.push_back(checker_texture());
    // The checker was pushed last, so size() - 1 finds it however many textures the road builder
    // added.
    joined.meshes.push_back(start_line_mesh(joined.path, joined.textures.size() - 1));
    joined.fall_out = world::FallOutRule::composite(std::move(placed));
    joined.meshes.push_back(water_disc_mesh(sea_radius, sea_height, sea_segments, sea_colour));
}

}  // namespace dunevar::mk64
