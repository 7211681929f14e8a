/*
 * Builds a sky scene from one seed and animates it frame by frame. The set-up places the sun,
 * planets and dome straight from the seed, while stars and meteors each draw from a xorshift32
 * state of their own, so neither sequence disturbs the other. Entities hang below one root, and
 * the frame update works from what the set-up left on them: spin rates on planets, colour and
 * phase on stars, and a shower resource whose timer and generator launch the meteors. Changing the
 * number or order of draws changes what a given seed shows from that draw on.
 */
#include "game/scenery/space_sky.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/rotation.hpp"
#include "engine/shapes.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/common/frame_step.hpp"
#include "game/scenery/sky_math.hpp"
#include "game/scenery/sky_meshes.hpp"
#include "game/scenery/sky_textures.hpp"

namespace dunevar::game::cosmos {
namespace {

constexpr float degrees = 0.0174532924f;
// Distance of the sun and stars from the centre. It must stay inside the dome's 18000 radius, or
// the opaque dome would hide them.
constexpr float far_sky = 14400.0f;
constexpr std::uint32_t star_count = 140;

struct PlanetLook {
    // Added to the same base as the sun's azimuth, so the planets keep their spacing from the sun
    // whatever the seed.
    std::int32_t azimuth_offset;  // degrees from the sky's angle base
    float elevation;              // degrees
    float radius;
    glm::vec3 a;
    glm::vec3 b;
    bool banded;
};
constexpr std::array<PlanetLook, 3> planet_looks{{
    {135, 30.0f, 2600.0f, {0.55f, 0.35f, 0.20f}, {0.95f, 0.80f, 0.55f}, true},
    {-80, 16.0f, 1500.0f, {0.15f, 0.25f, 0.55f}, {0.40f, 0.75f, 0.95f}, true},
    {240, 46.0f, 700.0f, {0.35f, 0.33f, 0.32f}, {0.80f, 0.78f, 0.75f}, false},
}};

constexpr std::array<glm::vec4, 4> star_colours{glm::vec4(1.0f, 1.0f, 1.0f, 1.0f), glm::vec4(0.6f, 0.8f, 1.0f, 1.0f),
                                                glm::vec4(1.0f, 0.8f, 0.6f, 1.0f), glm::vec4(1.0f, 0.6f, 0.9f, 1.0f)};
constexpr std::array<glm::vec4, 4> meteor_colours{glm::vec4(1.0f, 0.85f, 0.6f, 1.0f), glm::vec4(0.6f, 0.9f, 1.0f, 1.0f),
                                                  glm::vec4(1.0f, 0.5f, 0.9f, 1.0f), glm::vec4(0.7f, 1.0f, 0.6f, 1.0f)};

// An additive glow coloured c that shines `strength` times its colour.
engine::StandardMaterial glowing(const engine::Handle<engine::Image>& picture, const glm::vec4& c, float strength) {
    engine::StandardMaterial m = sky::sky_sprite_material(picture, engine::AlphaMode::add());
    m.base_color = engine::Color::linear_rgba(c.r, c.g, c.b, c.a);
    m.emissive = c * strength;
    return m;
}

// The angle is in radians. The quaternion is listed w first, so the cosine of the half angle leads
// and the sine sits in y.
glm::quat turn_about_y(float angle) {
    const float half = angle * 0.5f;
    return {std::cos(half), 0.0f, std::sin(half), 0.0f};
}

}  // namespace

// A state of 0 would stay 0 for good, since each step only xors the state with shifts of itself;
// callers have to start from a non-zero value.
std::uint32_t xorshift32(std::uint32_t& state) {
    std::uint32_t s = state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state = s;
    return s;
}

// The factor is 2^-24. A 24-bit integer fits a float exactly, so the largest result is (2^24 - 1)
// / 2^24 and nothing rounds up to 1.
float next_unit(std::uint32_t& state) { return static_cast<float>(xorshift32(state) >> 8) * 5.96046448e-08f; }

glm::vec3 sky_direction(float az, float el) {
    const float a = az * degrees;
    const float e = el * degrees;
    return {std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a)};
}

// Wraps modulo 2^32. The multiplier is odd, so different seeds give different first states.
std::uint32_t star_state(std::uint32_t seed) { return seed * 747796405u - 1403630843u; }

// Each draw has its own statement because the order decides which value lands in which field.
StarDraw draw_star(std::uint32_t& state) {
    StarDraw s{};
    s.azimuth = next_unit(state) * 360.0f;
    // The exponent below 1 lifts stars away from the horizon: a draw of 0.5 gives about 0.616 * 80
    // + 5, or 54 degrees, instead of 45.
    s.elevation = sky::pow_f32(next_unit(state), 0.7f) * 80.0f + 5.0f;
    s.colour = static_cast<std::uint32_t>(next_unit(state) * 4.0f) & 3u;
    // Cubing keeps large stars rare: a draw of 0.5 gives 0.125 * 260 + 60 = 92.5 units, far below
    // the upper limit of 320.
    s.size = sky::pow_f32(next_unit(state), 3.0f) * 260.0f + 60.0f;
    s.phase = next_unit(state) * 6.2831855f;
    s.speed = next_unit(state) * 4.0f + 1.5f;
    return s;
}

MeteorDraw draw_meteor(std::uint32_t& state, std::size_t material_count) {
    MeteorDraw m{};
    const float azimuth = next_unit(state) * 360.0f;
    const float elevation = next_unit(state) * 50.0f + 25.0f;
    m.start = (sky_direction(azimuth, elevation) * 18000.0f) * 0.7f;
    // Drawn into named values first, because C++ leaves the evaluation order of constructor
    // arguments in parentheses open and the sequence must not depend on it.
    const float r3 = next_unit(state);
    const float r4 = next_unit(state);
    const float r5 = next_unit(state);
    // Always downwards: y is at most -0.35 before normalising.
    const glm::vec3 direction = glm::normalize(glm::vec3(r3 - 0.5f, -0.35f - 0.5f * r4, r5 - 0.5f));
    const float speed = next_unit(state) * 6000.0f + 5000.0f;
    m.velocity = direction * speed;
    const float r7 = next_unit(state);
    // With four materials a draw of 0.6 gives 2.4 and so index 2. The zero case avoids a remainder
    // by zero, yet r7 is drawn before it, so the later draws stay in step.
    m.material = material_count == 0
                     ? 0
                     : static_cast<std::size_t>(r7 * static_cast<float>(material_count)) % material_count;
    m.lifetime = next_unit(state) * 1.1f + 0.7f;
    const bool long_one = next_unit(state) > 0.85f;
    m.length = long_one ? 3800.0f : 2200.0f;
    m.width = long_one ? 160.0f : 70.0f;
    m.next_timer = next_unit(state) * 1.4f + 0.25f;
    return m;
}

// Builds a right-handed frame from the flight direction y and a side axis x. Their cross product z
// is then the part of the direction to the centre that is perpendicular to the flight.
glm::quat meteor_rotation(const glm::vec3& translation, const glm::vec3& velocity) {
    const glm::vec3 y = sky::normalize_or(velocity, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 to_centre = sky::normalize_or(-translation, glm::vec3(0.0f, 0.0f, 1.0f));
    glm::vec3 x = sky::normalize_or(glm::cross(y, to_centre), glm::vec3(0.0f));
    if (x == glm::vec3(0.0f)) {
        // Flying straight at or away from the centre: any side axis serves;
        // +X made perpendicular to the flight keeps the frame a rotation.
        x = sky::normalize_or(glm::vec3(1.0f, 0.0f, 0.0f) - y * y.x, engine::any_orthonormal(y));
    }
    const glm::vec3 z = glm::cross(x, y);
    return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

void setup_cosmos_sky(engine::Commands& commands, std::uint32_t seed, engine::Assets<engine::Mesh>& meshes,
                      engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                      Screen screen, bool menu_course) {
    engine::EntityCommands root_commands =
        commands.spawn(engine::Transform{}, engine::Visibility::Inherited, SkyDome{}, CosmosRig{},
                       engine::StateScoped<Screen>{screen});
    if (menu_course) root_commands.insert(MenuCourse{});
    const engine::Entity root = root_commands.id();
    // Gives an entity its own new material and hangs it below the root. The returned commands let
    // the caller add further components, as the planets do.
    const auto attach = [&](engine::Handle<engine::Mesh> mesh, engine::StandardMaterial material,
                            const engine::Transform& placement) {
        return commands
            .spawn(engine::Mesh3d{std::move(mesh)},
                   engine::MeshMaterial3d<engine::StandardMaterial>{materials.add(std::move(material))}, placement)
            .set_parent(root);
    };

    // The dome turns with the seed so courses sharing an angle base differ.
    const engine::Handle<engine::Image> background = images.add(sky::make_space_background(seed));
    // The seed itself serves as the angle in radians, so seeds 1 and 2 lie about 57 degrees apart.
    attach(meshes.add(engine::uv_sphere(18000.0f, 96, 48)),
           sky::sky_sprite_material(background, engine::AlphaMode::opaque()),
           engine::Transform::from_rotation(turn_about_y(static_cast<float>(seed))));

    // This picture and the unit quad are shared by the sun, the planet halos and the stars; size
    // comes from each transform and colour from each material.
    const engine::Handle<engine::Image> glow = images.add(sky::make_glow_texture(2.2f));
    const engine::Handle<engine::Mesh> quad = meshes.add(engine::rectangle(1.0f, 1.0f));

    // One of seven angles from 0 to 282 degrees. Seed 9 gives 2 * 47 = 94, which puts the sun at
    // azimuth 134 and the first planet at 229.
    const std::int32_t base = static_cast<std::int32_t>(seed % 7u) * 47;
    const float sun_azimuth = static_cast<float>(base + 40) * degrees;
    // Elevation 24 degrees, 14400 away.
    const glm::vec3 sun{14400.0f * 0.91354543f * std::sin(sun_azimuth), 5857.00781f,
                        14400.0f * 0.91354543f * std::cos(sun_azimuth)};
    // Two additive discs on the same spot: a small bright core and a wide faint glow around it,
    // whose light adds up.
    for (auto [size, strength] : {std::pair{1400.0f, 14.0f}, std::pair{5200.0f, 2.2f}}) {
        engine::StandardMaterial m = sky::sky_sprite_material(glow, engine::AlphaMode::add());
        m.base_color = engine::Color::linear(1.0f, 0.75f, 0.45f);
        m.emissive = glm::vec4(strength, 0.75f * strength, 0.45f * strength, strength);
        attach(quad, std::move(m), sky::facing_origin(sun, size));
    }

    for (std::uint32_t i = 0; i < planet_looks.size(); ++i) {
        const PlanetLook& look = planet_looks[i];
        const glm::vec3 dir = sky_direction(static_cast<float>(base + look.azimuth_offset), look.elevation);
        // 13680 units out, a little nearer than the sun and stars, so a planet covers the stars
        // behind it.
        const glm::vec3 at = (dir * far_sky) * 0.95f;
        const glm::vec3 light = glm::normalize(sun - at);
        const engine::Handle<engine::Image> surface =
            images.add(sky::make_planet_texture(seed + 31u * i, look.a, look.b, look.banded));
        attach(meshes.add(sky::build_planet_sphere(look.radius, light)),
               sky::sky_sprite_material(surface, engine::AlphaMode::opaque()), engine::Transform::from_translation(at))
            .insert(Planet{static_cast<float>(i) * 0.015f + 0.02f});

        engine::StandardMaterial halo = sky::sky_sprite_material(glow, engine::AlphaMode::add());
        halo.base_color = engine::Color::srgba(look.b.r, look.b.g, look.b.b, 0.35f);
        // Moved 1.2 radii towards the centre so the flat quad clears the front of the opaque
        // sphere instead of cutting through it. For the first planet that is 3120 units nearer,
        // and 6760 across against a diameter of 5200.
        attach(quad, std::move(halo), sky::facing_origin(at - 1.2f * look.radius * dir, 2.6f * look.radius));

        if (i == 0) {
            const engine::Handle<engine::Image> band =
                images.add(sky::make_ring_texture(seed ^ 0x77u, glm::vec3(0.9f, 0.8f, 0.65f)));
            // The right-hand factor acts first: the ring turns about Z, then about X. It is a
            // separate entity without Planet, so it keeps this tilt while the planet spins.
            const glm::quat tilt = glm::angleAxis(0.45f, glm::vec3(1, 0, 0)) * glm::angleAxis(0.25f, glm::vec3(0, 0, 1));
            engine::Transform placement = engine::Transform::from_translation(at);
            placement.rotation = tilt;
            attach(meshes.add(sky::build_ring_mesh(1.35f * look.radius, 2.4f * look.radius)),
                   sky::sky_sprite_material(band, engine::AlphaMode::blend()), placement);
        }
    }

    // Every star owns its material so it can twinkle on its own.
    std::uint32_t state = star_state(seed);
    for (std::uint32_t i = 0; i < star_count; ++i) {
        const StarDraw s = draw_star(state);
        const glm::vec4 colour = star_colours[s.colour];
        // The strength of 3 matches the factor in update_cosmos, which overwrites this emissive
        // value; change both together.
        const engine::Handle<engine::StandardMaterial> material = materials.add(glowing(glow, colour, 3.0f));
        commands
            .spawn(engine::Mesh3d{quad}, engine::MeshMaterial3d<engine::StandardMaterial>{material},
                   sky::facing_origin(sky_direction(s.azimuth, s.elevation) * far_sky, s.size))
            .set_parent(root)
            .insert(Twinkler{material, colour, s.phase, s.speed});
    }

    MeteorShower shower;
    const engine::Handle<engine::Image> streak = images.add(sky::make_streak_texture());
    // Meteors of one colour share a material, which works because only their transforms change in
    // flight.
    for (const glm::vec4& c : meteor_colours) shower.materials.push_back(materials.add(glowing(streak, c, 8.0f)));
    shower.mesh = meshes.add(engine::rectangle(1.0f, 1.0f));
    shower.timer = 1.0f;
    // Setting the lowest bit keeps the generator from starting at 0. Seeds 6 and 7 therefore share
    // one meteor sequence.
    shower.rng = seed | 1u;
    commands.insert_resource(std::move(shower));
}

void update_cosmos(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot_mode,
                   engine::Query<engine::Entity, engine::With<CosmosRig>> rigs,
                   engine::Query<const Planet, engine::Transform> planets, engine::Query<const Twinkler> stars,
                   engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                   engine::OptResMut<MeteorShower> shower,
                   engine::Query<engine::Entity, Meteor, engine::Transform> meteors, engine::Commands commands) {
    // Two rigs would be a set-up fault; neither is animated then.
    if (rigs.count() != 1) return;
    engine::Entity rig = engine::Entity::null();
    for (engine::Entity e : rigs) rig = e;
    const float dt = race_frame_step(*time, static_cast<bool>(shot_mode));
    const float t = time->elapsed_secs();

    // The new turn is multiplied on the left, so it goes about the parent's vertical axis. The
    // first planet, at 0.02 radians per second, needs about 314 seconds for a full turn.
    for (auto [planet, transform] : planets) transform->rotation = turn_about_y(planet.spin_rate * dt) * transform->rotation;

    for (const Twinkler& star : stars) {
        engine::StandardMaterial* m = materials->get_mut(star.material);
        if (!m) continue;
        // Brightness swings between 0.45 and 1. Taking the absolute value halves the period to pi
        // / speed, so a star at speed 1.5 peaks about every 2.1 seconds.
        const float k = std::fabs(std::sin(star.speed * t + star.phase)) * 0.55f + 0.45f;
        // Computed from the stored colour and not from the current emissive value, otherwise the
        // dimming would pile up from frame to frame.
        m->emissive = (star.color * 3.0f) * k;
    }

    if (!shower) return;
    shower->timer = shower->timer - dt;
    if (shower->timer <= 0.0f) {
        const MeteorDraw m = draw_meteor(shower->rng, shower->materials.size());
        // The timer is replaced and not added to, so after a long frame the overshoot is dropped
        // and no burst of meteors follows.
        shower->timer = m.next_timer;
        if (!shower->materials.empty()) {
            engine::Transform placement = engine::Transform::from_translation(m.start);
            // Only the length is final here. The spawn is queued, so the loop below sets width and
            // rotation once the meteor shows up in its query.
            placement.scale = glm::vec3(1.0f, m.length, 1.0f);
            commands
                .spawn(engine::Mesh3d{shower->mesh},
                       engine::MeshMaterial3d<engine::StandardMaterial>{shower->materials[m.material]}, placement,
                       Meteor{m.velocity, m.lifetime, m.lifetime, m.width})
                .set_parent(rig);
        }
    }

    for (auto [entity, meteor, transform] : meteors) {
        meteor->life_left = meteor->life_left - dt;
        if (meteor->life_left <= 0.0f) {
            commands.entity(entity).despawn_recursive();
            continue;
        }
        transform->translation = transform->translation + meteor->velocity * dt;
        // Recomputed after the move, since the direction to the centre changes along the path.
        transform->rotation = meteor_rotation(transform->translation, meteor->velocity);
        // Swells over the first sixth of its life, thins over the last third.
        const float f = meteor->life_left / meteor->lifetime;
        // With a lifetime of 1.2 and 1.1 seconds left, f is about 0.917 and the width is half of
        // full; at 0.2 seconds left it is half again. The floor of 0.05 keeps the scale from
        // reaching zero.
        transform->scale.x =
            meteor->width * std::max(std::min(6.0f * (1.0f - f), 1.0f) * std::min(3.0f * f, 1.0f), 0.05f);
    }
}

}  // namespace dunevar::game::cosmos
