/*
 * Draws streaks behind boosting karts from a short history of world positions. spawn_boost_trails
 * creates the meshes and the BoostTrails resource, without which update_boost_trails does nothing.
 * Each frame the update trims and extends every qualifying kart's samples, draw_boost_streak joins
 * neighbouring samples into quads, and the four buffers, shared by all karts, are written to the
 * meshes. The sample queues are the only state carried from frame to frame.
 */
#include "game/effects/boost_trails.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace dunevar::game {
namespace {

constexpr glm::vec3 emission_point{0.0f, 4.5f, 3.0f};
constexpr float half_height = 4.25f;
constexpr float half_thickness = 0.28f;
constexpr float camera_range = 2000.0f;
constexpr float boost_speed = 4.0f;
constexpr float long_frame = 0.15f;
constexpr float lifetime = 0.65f;
constexpr float reach = 350.0f;
// At least 1/90 s between stored samples: at 60 frames per second every frame stores one, at 180
// about every second frame. At 60 the lifetime leaves about 39 samples, below the cap of 48; at
// the closest spacing the cap holds about 0.53 s.
constexpr float spacing = 0.011111111f;
constexpr std::size_t samples_per_kart = 48;
constexpr float face_alpha = 0.85f;
constexpr float glow_alpha = 0.36f;

// One character's colours. body_alpha is for the two broad faces; the narrow strips closing them
// use face_alpha and the edge bands glow_alpha.
struct Look {
    glm::vec3 body;
    float body_alpha;
    glm::vec3 glow;
};
constexpr Look sonic_look{{0.015f, 0.22f, 1.0f}, 0.86f, {0.06f, 0.5f, 1.0f}};
constexpr Look shadow_look{{0.002f, 0.002f, 0.003f}, 0.94f, {1.0f, 0.025f, 0.04f}};

struct MeshLook {
    glm::vec3 emissive;
    bool additive;
};
// Same order as BoostTrails::meshes and the buffers in update_boost_trails, which picks 0 or 1 for
// the body and 2 or 3 for the glow. Moving an entry here alone would give a streak the wrong
// material.
constexpr std::array<MeshLook, 4> mesh_looks{{
    {{0.03f, 0.3f, 2.2f}, false},
    {{0.0f, 0.0f, 0.0f}, false},
    {{0.03f, 0.45f, 2.5f}, true},
    {{1.2f, 0.015f, 0.025f}, true},
}};

// Squaring makes the tail thin out early: at half its life a body alpha of 0.86 is down to 0.86 x
// 0.25 = 0.215.
glm::vec4 faded(glm::vec3 colour, float alpha, const TrailSample& s, float now) {
    const float f = boost_fade(s, now);
    return {colour, alpha * f * f};
}

}  // namespace

float boost_fade(const TrailSample& s, float now) { return std::clamp(1.0f - (now - s.time) / lifetime, 0.0f, 1.0f); }

void add_trail_quad(TrailBuffers& buffers, const TrailSample& a, const TrailSample& b, float k0, float k1,
                    glm::vec3 offset, glm::vec3 colour, float alpha, float now) {
    const glm::vec4 ca = faded(colour, alpha, a, now), cb = faded(colour, alpha, b, now);
    buffers.add_quad({a.pos + k0 * a.side + offset, a.pos + k1 * a.side + offset, b.pos + k1 * b.side + offset,
                      b.pos + k0 * b.side + offset},
                     {ca, ca, cb, cb});
}

void draw_boost_streak(const std::deque<TrailSample>& samples, const std::optional<TrailSample>& head, bool shadow,
                       float scale_x, float now, TrailBuffers& body, TrailBuffers& glow) {
    const Look& look = shadow ? shadow_look : sonic_look;
    const TrailSample* a = nullptr;
    // Joins b to the sample before it. The pointer moves on before the early returns, so a skipped
    // segment still hands its end point to the next one.
    const auto step = [&](const TrailSample& b) {
        const TrailSample* from = a;
        a = &b;
        if (from == nullptr) return;
        const glm::vec3 delta = b.pos - from->pos;
        // The limit is a squared length, about 0.03 units. It also drops the segment to the head
        // when that same head was stored this frame, which would have no direction to normalize.
        if (glm::dot(delta, delta) <= 0.001f) return;
        const glm::vec3 d = glm::normalize(delta);
        const glm::vec3 u = try_normalize(from->side + b.side).value_or(glm::vec3(0.0f, 1.0f, 0.0f));
        // w lies across both the travel direction and the side vector, so the broad faces sit 0.28
        // units either side of the centre line at scale 1.
        glm::vec3 w = try_normalize(glm::cross(d, u)).value_or(glm::vec3(1.0f, 0.0f, 0.0f)) * half_thickness;
        w *= scale_x;

        add_trail_quad(body, *from, b, -1.0f, 1.0f, -w, look.body, look.body_alpha, now);
        add_trail_quad(body, *from, b, -1.0f, 1.0f, w, look.body, look.body_alpha, now);
        // Two strips, at the -side and +side edges, close the gap between the broad faces.
        const glm::vec4 ca = faded(look.body, face_alpha, *from, now), cb = faded(look.body, face_alpha, b, now);
        body.add_quad({from->pos - from->side - w, from->pos - from->side + w, b.pos - b.side + w, b.pos - b.side - w},
                      {ca, ca, cb, cb});
        body.add_quad({from->pos + from->side - w, from->pos + from->side + w, b.pos + b.side + w, b.pos + b.side - w},
                      {ca, ca, cb, cb});

        // The bands straddle the edges: with a half-height of 4.25 they run from about 3.49 to
        // 5.02 units off the centre line.
        add_trail_quad(glow, *from, b, -1.18f, -0.82f, glm::vec3(0.0f), look.glow, glow_alpha, now);
        add_trail_quad(glow, *from, b, 0.82f, 1.18f, glm::vec3(0.0f), look.glow, glow_alpha, now);
    };
    for (const TrailSample& s : samples) step(s);
    if (head) step(*head);
}

void spawn_boost_trails(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials) {
    BoostTrails trails;
    for (std::size_t i = 0; i < mesh_looks.size(); ++i) {
        engine::Mesh mesh;
        write_trail_mesh({}, mesh);
        trails.meshes[i] = meshes.add(std::move(mesh));
        engine::StandardMaterial material = trail_material();
        material.emissive = glm::vec4(mesh_looks[i].emissive, 1.0f);
        material.alpha_mode = mesh_looks[i].additive ? engine::AlphaMode::add() : engine::AlphaMode::blend();
        material.fog_enabled = false;
        spawn_trail_entity(commands, trails.meshes[i], materials.add(material), false);
    }
    commands.insert_resource(std::move(trails));
}

void update_boost_trails(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                         engine::Res<GameContent> content, engine::OptResMut<BoostTrails> trails,
                         engine::Query<engine::Entity, const Car, const engine::GlobalTransform> cars,
                         ChaseCameras cameras, engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
    if (!trails || !active) return;
    const race::Race& race = active->race;
    const glm::vec3 camera = effect_camera_position(cameras);
    const float now = time->elapsed_secs();
    const float dt = time->delta_secs();
    // Keeps the trails already there and adds empty ones, so the kart index checked below is valid
    // in both lists.
    trails->karts.resize(race.karts.size());

    std::array<TrailBuffers, 4> buffers;
    for (auto [entity, car, transform] : cars) {
        if (car.kart >= race.karts.size()) continue;
        const kart::RaceKart& k = race.karts[car.kart];
        BoostTrail& trail = trails->karts[car.kart];
        const std::uint64_t index = k.entry.car;
        const std::string_view id = index < content->cars.size() ? std::string_view(content->cars[index].id) : "";
        const bool qualifies = (id == "SONIC" || id == "SHADOW") && human_driven(race, car.kart) &&
                               k.respawning <= 0.0f && glm::distance(k.pos, camera) < camera_range;
        // Dropping the samples here means a kart that qualifies again, such as after a respawn,
        // starts afresh instead of being joined to its old place.
        if (!qualifies) {
            trail.samples.clear();
            continue;
        }

        const glm::mat4& m = transform.matrix;
        const float sign = glm::determinant(glm::mat3(m)) < 0.0f ? -1.0f : 1.0f;
        const glm::vec3 scale{sign * glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
                              glm::length(glm::vec3(m[2]))};
        const glm::vec3 p = glm::vec3(m * glm::vec4(emission_point, 1.0f));
        const glm::vec3 up = try_normalize(glm::vec3(m[1])).value_or(glm::vec3(0.0f, 1.0f, 0.0f));
        // The streak's height follows the car's vertical scale: at 0.5 the half-height is 2.125.
        const glm::vec3 side = up * (half_height * std::abs(scale.y));
        const float speed = glm::length(k.vel);
        const bool emits = (k.nitro || k.boost > 0.0f) && speed > boost_speed && k.spin <= 0.0f;
        // The head is drawn every emitting frame even when it is too soon to store it, so the
        // streak always reaches the emission point.
        const TrailSample head{p, side, now};

        auto& q = trail.samples;
        // The allowed step grows with speed but is never below 120 units: at 2400 units per second
        // and 1/60 s it is 40 x 3 + 60 = 180. A larger step counts as a teleport.
        const bool jumped =
            !q.empty() && glm::distance(q.back().pos, p) > std::max(speed * dt * 3.0f + 60.0f, 120.0f);
        // Trails are kept by kart index, so another entity may take over a slot. That, a long
        // frame or a jump restarts the streak, since one quad would otherwise span the gap.
        if (trail.owner != entity || dt > long_frame || jumped) {
            q.clear();
            trail.owner = entity;
            if (emits) q.push_back(head);
        } else {
            trail.owner = entity;
            // Samples are in time order, so trimming starts at the oldest and stops at the first
            // that is young and near enough. It also runs while nothing is emitted, letting a
            // finished streak die away.
            while (!q.empty() && (now - q.front().time > lifetime || glm::distance(q.front().pos, p) > reach))
                q.pop_front();
            if (emits && (q.empty() || now - q.back().time >= spacing)) q.push_back(head);
        }
        while (q.size() > samples_per_kart) q.pop_front();

        const bool shadow = id == "SHADOW";
        // Without a head the streak ends at its last stored sample and fades where it was left.
        draw_boost_streak(q, emits ? std::optional(head) : std::nullopt, shadow, std::abs(scale.x), now,
                          buffers[shadow ? 1 : 0], buffers[shadow ? 3 : 2]);
    }
    // Empty buffers are written too; otherwise the last streak would stay in its mesh after it had
    // faded.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (engine::Mesh* mesh = meshes->get_mut(trails->meshes[i])) write_trail_mesh(std::move(buffers[i]), *mesh);
    }
}

}  // namespace dunevar::game
