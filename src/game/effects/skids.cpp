/*
 * Records where sliding rear wheels touch the floor and rebuilds one mesh of strips from those
 * records each frame. lay_skid_marks joins each wheel's new point to its last one and queues the
 * piece; skid_buffers turns the queue into quads, which update_skid_marks writes over the mesh.
 * The state kept between frames is the SkidMarks resource that spawn_skid_marks inserts, and
 * without it or a race the update does nothing. Pieces are appended with the current time, so the
 * front of the queue is the oldest.
 */
#include "game/effects/skids.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "world/queries.hpp"

namespace dunevar::game {
namespace {

constexpr float skid_speed = 60.0f;
constexpr float wheel_back = 9.0f;
constexpr float wheel_side = 5.5f;
constexpr float floor_probe = 6.0f;
constexpr float camera_range = 900.0f;
constexpr float minimum_step = 2.5f;
constexpr float maximum_step = 40.0f;
constexpr float half_width = 1.6f;
constexpr float lift = 0.15f;
constexpr float lifetime = 12.0f;
constexpr std::size_t maximum_marks = 2400;

bool lays_marks(const race::Race& race, std::size_t i) {
    const kart::RaceKart& k = race.karts[i];
    return human_driven(race, i) && k.grounded && k.respawning <= 0.0f && glm::length(k.vel) > skid_speed &&
           (k.drifting || k.spin > 0.0f);
}

}  // namespace

float skid_alpha(const SkidMark& mark, float now) {
    // A mark laid at 100 s and seen at 110.5 s gives 1.5 / 3 = 0.5, so alpha 0.35.
    return std::clamp((mark.time - now + lifetime) / 3.0f, 0.0f, 1.0f) * 0.7f;
}

void lay_skid_marks(SkidMarks& skids, const race::Race& race, glm::vec3 camera, float now) {
    // A changed kart count clears every track, so no strip joins one kart's old point to
    // another's. Marks already laid stay.
    if (skids.wheels.size() != race.karts.size() * 2) skids.wheels.assign(race.karts.size() * 2, WheelTrack{});
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        WheelTrack* tracks = &skids.wheels[2 * i];
        const kart::RaceKart& k = race.karts[i];
        std::optional<world::FloorHit> centre;
        if (lays_marks(race, i) && race.world) {
            // This hit under the kart's centre decides whether marks are laid at all, and supplies
            // their normal and a spare height for the wheels.
            const world::FloorHit hit = world::floor_below(*race.world, k.pos.x, k.pos.z, k.pos.y + floor_probe);
            if (hit.found() && glm::distance(k.pos, camera) < camera_range) centre = hit;
        }
        if (!centre) {
            // Ends both strips, so the next slide starts afresh instead of being joined across the
            // gap.
            tracks[0].active = tracks[1].active = false;
            continue;
        }
        const float s = std::sin(k.yaw), c = std::cos(k.yaw);
        // At yaw 0 the wheels are at x - 5.5 and x + 5.5, both at z + 9. The second component of
        // each vec2 is the world z.
        const std::array<glm::vec2, 2> wheels{
            glm::vec2(k.pos.x + wheel_back * s - wheel_side * c, k.pos.z + wheel_back * c + wheel_side * s),
            glm::vec2(k.pos.x + wheel_back * s + wheel_side * c, k.pos.z + wheel_back * c - wheel_side * s)};
        for (std::size_t w = 0; w < 2; ++w) {
            const world::FloorHit under = world::floor_below(*race.world, wheels[w].x, wheels[w].y, k.pos.y + floor_probe);
            // A wheel hanging over an edge takes the height of the floor under the centre.
            const glm::vec3 p{wheels[w].x, under.found() ? under.height : centre->height, wheels[w].y};
            WheelTrack& track = tracks[w];
            if (!track.active) {
                // The first contact only stores a point, since a piece needs two.
                track = {true, p};
                continue;
            }
            const float step = glm::distance(track.point, p);
            // The point stays put, so short moves add up: two steps of 1.5 in a line make one
            // piece of 3.
            if (step <= minimum_step) continue;
            // A jump of 40 or more leaves no piece, but the point still moves on and the strip
            // resumes from there.
            if (step < maximum_step) skids.marks.push_back({track.point, p, centre->normal, now});
            track.point = p;
        }
    }
    // The cap can remove marks that are still visible; age removes them only once their alpha has
    // reached 0. The empty test protects front().
    while (skids.marks.size() > maximum_marks || (!skids.marks.empty() && now - skids.marks.front().time > lifetime))
        skids.marks.pop_front();
}

TrailBuffers skid_buffers(const std::deque<SkidMark>& marks, float now) {
    TrailBuffers buffers;
    buffers.positions.reserve(marks.size() * 4);
    buffers.colours.reserve(marks.size() * 4);
    buffers.indices.reserve(marks.size() * 6);
    for (const SkidMark& m : marks) {
        // The fallback axes stand in when a direction cannot be normalised, as for a piece of no
        // length.
        const glm::vec3 d = try_normalize(m.to - m.from).value_or(glm::vec3(1.0f, 0.0f, 0.0f));
        const glm::vec3 w =
            try_normalize(glm::cross(m.normal, d)).value_or(glm::vec3(1.0f, 0.0f, 0.0f)) * half_width;
        // Raises the strip along the floor normal so that it does not flicker against the surface.
        const glm::vec3 l = m.normal * lift;
        const glm::vec4 colour(0.0f, 0.0f, 0.0f, skid_alpha(m, now));
        // The corners go round the strip in order, as add_quad needs for its two triangles.
        buffers.add_quad({m.from - w + l, m.from + w + l, m.to + w + l, m.to - w + l}, {colour, colour, colour, colour});
    }
    return buffers;
}

void spawn_skid_marks(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                      engine::Assets<engine::StandardMaterial>& materials) {
    engine::Handle<engine::Mesh> mesh = meshes.add(empty_trail_mesh());
    engine::StandardMaterial material = trail_material();
    material.alpha_mode = engine::AlphaMode::blend();
    material.depth_bias = 20.0f;
    const engine::Entity e = spawn_trail_entity(commands, mesh, materials.add(material), true);
    commands.entity(e).insert(SkidMesh{});
    // The resource keeps the same mesh handle as the entity, which is how the update finds the
    // mesh to rewrite.
    commands.insert_resource(SkidMarks{{}, {}, mesh});
}

void update_skid_marks(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                       engine::OptResMut<SkidMarks> skids, ChaseCameras cameras,
                       engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
    if (!skids || !active) return;
    const float now = time->elapsed_secs();
    lay_skid_marks(*skids, active->race, effect_camera_position(cameras), now);
    if (engine::Mesh* mesh = meshes->get_mut(skids->mesh)) write_trail_mesh(skid_buffers(skids->marks, now), *mesh);
}

}  // namespace dunevar::game
