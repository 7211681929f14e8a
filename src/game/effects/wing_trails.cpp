/*
 * Builds one world-space ribbon mesh per frame from short histories of wing-tip positions.
 * spawn_wing_trails makes the mesh entity and the WingTrails resource; update_wing_trails does
 * nothing until that resource and an ActiveRace exist. Each update selects the qualifying karts,
 * carries two fixed model-space tips into the world with the car's matrix, and passes each to
 * trace_wing_tip, which ages that tip's queue and adds quads to buffers shared by all karts. The
 * buffers are written even when no kart qualifies, so old ribbons disappear.
 */
#include "game/effects/wing_trails.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

namespace dunevar::game {
namespace {

constexpr glm::vec3 left_tip{-19.598333f, 2.5996232f, 12.794488f};
constexpr glm::vec3 right_tip{19.598333f, 2.5996232f, 12.794488f};
constexpr float minimum_speed = 45.0f;
constexpr float camera_range = 1800.0f;
constexpr float long_frame = 0.15f;
constexpr float lifetime = 0.42f;
constexpr float reach = 280.0f;
constexpr float spacing = 0.016666668f;
// Points are at least 1/60 s apart, so about 26 fit into the 0.42 s lifetime; the cap is a
// backstop behind the age limit.
constexpr std::size_t points_per_tip = 36;
constexpr glm::vec3 colour{0.72f, 0.91f, 1.0f};

// The ribbon widens with age, from a half width of 0.3 at the tip to 0.42 * 1.5 + 0.3 = 0.93 at
// its end.
float half_width(float age) { return std::clamp(age, 0.0f, lifetime) * 1.5f + 0.3f; }

// Fades with age and grows with speed between 45 and 225: age 0.21 at speed 135 gives 0.48 * 0.5 *
// 0.5 = 0.12. The speed is the current one, so a slowing kart dims its whole ribbon.
float alpha(float age, float speed) {
    return 0.48f * std::clamp(1.0f - age / lifetime, 0.0f, 1.0f) *
           std::clamp((speed - minimum_speed) / 180.0f, 0.0f, 1.0f);
}

void add_ribbon_quad(TrailBuffers& buffers, const TrailPoint& a, const TrailPoint& b, float now, float speed,
                     glm::vec3 camera) {
    // The points must differ or this divides by zero; trace_wing_tip skips segments that are too
    // short.
    const glm::vec3 d = glm::normalize(b.pos - a.pos);
    const glm::vec3 m = (a.pos + b.pos) * 0.5f;
    // The side vector is perpendicular to both the segment and the view direction, so the quad
    // turns its flat face to the camera. A camera in line with the segment leaves no such vector,
    // hence the fixed x axis.
    const glm::vec3 s = try_normalize(glm::cross(d, camera - m)).value_or(glm::vec3(1.0f, 0.0f, 0.0f));
    const float age_a = now - a.time, age_b = now - b.time;
    const float ha = half_width(age_a), hb = half_width(age_b);
    const glm::vec4 ca(colour, alpha(age_a, speed)), cb(colour, alpha(age_b, speed));
    buffers.add_quad({a.pos - s * ha, a.pos + s * ha, b.pos + s * hb, b.pos - s * hb}, {ca, ca, cb, cb});
}

}  // namespace

bool has_wing_tips(std::string_view car_id) {
    return car_id == "ARWING" || car_id == "ARWING_RED_BLACK" || car_id == "ARWING_BLUE_RED";
}

void trace_wing_tip(std::deque<TrailPoint>& points, glm::vec3 tip, float now, float dt, float speed, glm::vec3 camera,
                    TrailBuffers& buffers) {
    bool record = false;
    // A jump far beyond the expected travel starts a new ribbon instead of stretching a quad
    // across the gap. At speed 200 and dt 0.016 the limit is 200 * 0.016 * 2.5 + 100 = 108.
    if (!points.empty() && glm::distance(points.back().pos, tip) > speed * dt * 2.5f + 100.0f) {
        points.clear();
        record = true;
    } else {
        // Points are queued oldest first, so expired ones leave from the front.
        while (!points.empty() &&
               (now - points.front().time > lifetime || glm::distance(points.front().pos, tip) > reach)) {
            points.pop_front();
        }
        record = points.empty() || now - points.back().time >= spacing;
    }
    if (record) {
        points.push_back({tip, now});
        while (points.size() > points_per_tip) points.pop_front();
    }

    // The ribbon is drawn up to the current tip even in frames that record nothing. When the tip
    // was just recorded, head equals the last point and the length test below drops that empty
    // segment.
    const TrailPoint head{tip, now};
    const TrailPoint* a = nullptr;
    const auto step = [&](const TrailPoint& b) {
        if (a != nullptr) {
            const glm::vec3 d = b.pos - a->pos;
            if (glm::dot(d, d) > 0.001f) add_ribbon_quad(buffers, *a, b, now, speed, camera);
        }
        a = &b;
    };
    for (const TrailPoint& p : points) step(p);
    step(head);
}

void spawn_wing_trails(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                       engine::Assets<engine::StandardMaterial>& materials) {
    engine::Handle<engine::Mesh> mesh = meshes.add(empty_trail_mesh());
    engine::StandardMaterial material = trail_material();
    material.alpha_mode = engine::AlphaMode::blend();
    material.fog_enabled = false;
    spawn_trail_entity(commands, mesh, materials.add(material), false);
    commands.insert_resource(WingTrails{{}, mesh});
}

void update_wing_trails(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                        engine::Res<GameContent> content, engine::OptResMut<WingTrails> trails,
                        engine::Query<engine::Entity, const Car, const engine::GlobalTransform> cars,
                        ChaseCameras cameras, engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
    if (!trails || !active) return;
    const race::Race& race = active->race;
    const glm::vec3 camera = effect_camera_position(cameras);
    const float now = time->elapsed_secs();
    const float dt = time->delta_secs();
    trails->karts.resize(race.karts.size());

    TrailBuffers buffers;
    for (auto [entity, car, transform] : cars) {
        if (car.kart >= race.karts.size()) continue;
        const kart::RaceKart& k = race.karts[car.kart];
        WingTrail& trail = trails->karts[car.kart];
        const float speed = glm::length(k.vel);
        const std::uint64_t index = k.entry.car;
        const bool qualifies = human_driven(race, car.kart) && k.flying && index < content->cars.size() &&
                               has_wing_tips(content->cars[index].id) && k.respawning <= 0.0f &&
                               speed > minimum_speed && glm::distance(k.pos, camera) < camera_range;
        // Clearing here keeps a ribbon from bridging a pause in flight, a replaced car entity or a
        // long stall. A new trail has no owner, so its first pass also lands here.
        if (!qualifies || trail.owner != entity || dt > long_frame) {
            trail.left.clear();
            trail.right.clear();
            trail.owner = entity;
        }
        if (!qualifies) continue;
        const glm::mat4& m = transform.matrix;
        trace_wing_tip(trail.left, glm::vec3(m * glm::vec4(left_tip, 1.0f)), now, dt, speed, camera, buffers);
        trace_wing_tip(trail.right, glm::vec3(m * glm::vec4(right_tip, 1.0f)), now, dt, speed, camera, buffers);
    }
    if (engine::Mesh* mesh = meshes->get_mut(trails->mesh)) write_trail_mesh(std::move(buffers), *mesh);
}

}  // namespace dunevar::game
