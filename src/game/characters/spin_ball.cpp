/*
 * Builds the ball that stands in for a curled-up character and animates it each frame. Spawning
 * picks the file's own model or a generated sphere, bakes a fixed light into its vertex colours
 * and attaches it hidden to the car. The per-frame system then finds the kart of each ball, shows
 * the ball only while that kart is in ball form, and turns speed into a stored roll angle. That
 * angle lives in the Ball component and is mapped through the model's spin keys only for display,
 * so the keys never feed back into the roll.
 */
#include "game/characters/spin_ball.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "base/arith.hpp"
#include "engine/log.hpp"
#include "engine/shapes.hpp"
#include "game/characters/character_kart.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/rom_assets.hpp"

namespace dunevar::game::sonic {

namespace {

constexpr float full_turn = 2.0f * std::numbers::pi_v<float>;
constexpr const char* log_target = "dunevar::game::sonic";

// The division comes before the test on purpose of order only: a zero length yields non-finite
// parts, and the negated comparison also catches a NaN length, so either way the caller gets
// straight up.
glm::vec3 unit_or_up(const glm::vec3& n) {
    const float len = glm::length(n);
    const glm::vec3 unit = n / len;
    if (!(len > 0.0f) || !std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z))
        return {0.0f, 1.0f, 0.0f};
    return unit;
}

// Copies the arrays because the model is shared and const. The zero normals used on a mismatch
// become straight up later, in unit_or_up.
engine::Mesh model_ball_mesh(const dunevar::sonic::SpinBall& model) {
    const world::ModelPart& part = model.part;
    engine::Mesh mesh(engine::RenderAssetUsage::RenderWorld);
    mesh.positions.reserve(part.vertices.size());
    mesh.uvs.reserve(part.vertices.size());
    for (const world::ModelVertex& v : part.vertices) {
        mesh.positions.push_back(v.position);
        mesh.uvs.push_back(v.uv);
    }
    // A normal list that does not match the vertices shades them as facing up.
    mesh.normals = part.normals.size() == part.vertices.size()
                       ? part.normals
                       : std::vector<glm::vec3>(part.vertices.size(), glm::vec3(0.0f));
    mesh.indices = part.indices;
    return mesh;
}

engine::Handle<engine::Image> ball_texture(const dunevar::sonic::SpinBall& model, bool shadow,
                                           engine::Assets<engine::Image>& images) {
    // A copy, since the darkening edits pixels in place and the shared model must keep its own.
    world::ModelTexture texture = model.texture;
    if (!shadow) darken_ball_blues(texture.pixels);
    return images.add(make_rom_texture(texels_of(texture), wrap_clamp, false));
}

}  // namespace

// Brightness is 0.5 for a normal facing away from the light and 1.0 for one facing it, times the
// stripe weight w, which is 1 without stripes.
std::vector<glm::vec4> ball_vertex_colors(std::span<const glm::vec3> normals, bool striped) {
    const glm::vec3 light = glm::normalize(glm::vec3(-0.35f, 0.8f, -0.4f));
    std::vector<glm::vec4> out;
    out.reserve(normals.size());
    for (const glm::vec3& raw : normals) {
        const glm::vec3 n = unit_or_up(raw);
        float w = 1.0f;
        if (striped) {
            // phi is the angle around the x axis, the axis the ball rolls about, so the stripes
            // visibly travel as it turns. The factor 3 gives three stripes per turn and the n.x
            // term slants them; being a whole number, it also hides the jump of atan2 from pi to
            // -pi.
            const float phi = std::atan2(n.y, n.z);
            w = 0.72f + 0.25f * std::max(std::cos(phi), 0.0f) + 0.4f * std::max(std::sin(2.0f * n.x + 3.0f * phi), 0.0f);
        }
        const float c = (std::max(glm::dot(n, light), 0.0f) * 0.5f + 0.5f) * w;
        out.emplace_back(c, c, c, 1.0f);
    }
    return out;
}

void darken_ball_blues(std::vector<std::uint8_t>& rgba) {
    // Steps by whole RGBA texels and leaves an incomplete one at the end alone. For example (20,
    // 30, 200) becomes (20, 30, 130), while (110, 40, 200) stays because 200 is not above 220.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        if (b > 2 * r && b > 2 * g)
            rgba[i + 2] = static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(b) * 0.65f));
    }
}

void spawn_character_ball(engine::Commands& commands, engine::Entity car, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                          const std::optional<engine::RenderLayers>& layers,
                          std::shared_ptr<const dunevar::sonic::SpinBall> model, bool shadow) {
    engine::Mesh mesh = model ? model_ball_mesh(*model)
                              : engine::uv_sphere(ball_radius, 48, 32, engine::RenderAssetUsage::RenderWorld);
    // Needs the normals filled in above. Stripes go on the generated sphere only, as a model
    // brings its own texture.
    mesh.colors = ball_vertex_colors(mesh.normals, !model);

    engine::StandardMaterial material;
    // The light is already in the vertex colours, so scene lighting would shade the ball twice.
    material.unlit = true;
    material.alpha_mode = engine::AlphaMode::opaque();
    material.fog_enabled = true;
    if (model) {
        material.base_color = engine::Color::white();
        material.base_color_texture = ball_texture(*model, shadow, images);
        material.cull_mode = std::nullopt;
    } else {
        material.base_color = shadow ? engine::Color::srgba(24.0f / 255.0f, 8.0f / 255.0f, 12.0f / 255.0f, 1.0f)
                                     : engine::Color::srgba(0.0f, 0.0f, 139.0f / 255.0f, 1.0f);
        material.cull_mode = engine::Face::Back;
    }

    engine::ChildBuilder children(commands, car);
    // The model pointer is moved into the Ball here, so everything that tests or reads it has to
    // come earlier.
    engine::EntityCommands ball = children.spawn(
        engine::Mesh3d{meshes.add(std::move(mesh))},
        engine::MeshMaterial3d<engine::StandardMaterial>{materials.add(std::move(material))},
        engine::Transform::from_xyz(0.0f, ball_height, 0.0f), engine::Visibility::Hidden,
        Ball{car, std::move(model), 0.0f});
    if (layers) ball.insert(*layers);
}

// Arc length over radius: at speed 42 the rate is 42 / 4.2 = 10 radians per second, and the cap of
// 28 is reached at 117.6. The speed is the full 3D length, so vertical motion rolls the ball too,
// while the direction comes from x and z alone.
float roll_ball(float angle, const glm::vec3& vel, float yaw, float dt) {
    const float speed = glm::length(vel);
    // The kart faces (-sin yaw, -cos yaw): moving backwards turns the roll down.
    const bool backwards = vel.x * std::sin(yaw) + vel.z * std::cos(yaw) > 0.0f;
    const float rate = std::clamp((backwards ? -speed : speed) / ball_radius, -max_roll_rate, max_roll_rate);
    float a = base::rem_euclid(angle + rate * dt, full_turn);
    // Wrapping a tiny negative angle can round to exactly one full turn. That and a NaN both
    // restart at 0, which keeps the stored angle in the range displayed_ball_angle expects.
    if (!(a < full_turn) || !std::isfinite(a)) a = 0.0f;
    return a;
}

// Key i is the angle shown at i/k of a turn, with straight lines between keys. With keys {0, 1, 3,
// 5} and a roll of 3/8 turn, u is 1.5, so the result lies halfway from 1 to 3, at 2.
float displayed_ball_angle(float angle, std::span<const float> keys) {
    if (keys.empty()) return angle;
    const std::size_t k = keys.size();
    const float u = angle / full_turn * static_cast<float>(k);
    // Rounding can bring u up to k, which would index past the last key.
    const std::size_t i = std::min(base::sat_cast<std::size_t>(u), k - 1);
    // The last key runs on to a full turn, so the motion closes smoothly when the first key is 0.
    const float next = i + 1 < k ? keys[i + 1] : full_turn;
    return keys[i] + (u - static_cast<float>(i)) * (next - keys[i]);
}

void update_character_ball(Balls balls, engine::Query<const Car> cars, engine::Res<engine::Time> time,
                           engine::OptRes<ActiveRace> active, engine::OptRes<ShotMode> shot) {
    const float dt = race_frame_step(*time, static_cast<bool>(shot));
    const ActiveRace* race = active ? &*active : nullptr;
    for (auto [ball, transform, visibility] : balls) {
        const kart::RaceKart* kart = character_kart(race, cars, ball.get().car);
        const bool curled = kart && in_ball_form(*kart);
        // The setter reports whether the value changed, so the log gets a line per change of form,
        // not per frame.
        if (visibility.set_if_neq(curled ? engine::Visibility::Inherited : engine::Visibility::Hidden))
            engine::log_info(log_target, "Sonic form: {}", curled ? "BALL" : "RUNNING");
        // A hidden ball keeps its angle and resumes from it at the next curl.
        if (!curled) continue;

        // The roll is held while the kart spins out; the bounce below takes over.
        if (kart->spin <= 0.0f) ball->angle = roll_ball(ball.get().angle, kart->vel, kart->yaw, dt);
        const dunevar::sonic::SpinBall* model = ball.get().model.get();
        const float shown = model ? displayed_ball_angle(ball.get().angle, model->spin_keys) : ball.get().angle;
        // The sine's absolute value gives four hops per unit of spin, touching down at multiples
        // of 0.25; at 0.125 the lift is at its peak of 1.5.
        const float lift =
            kart->spin > 0.0f ? 1.5f * std::abs(std::sin(2.0f * full_turn * kart->spin)) : 0.0f;
        // A negative turn about x carries the top of the ball towards -z, the car's forward
        // direction. The heading itself comes from the parent car.
        transform->rotation = glm::angleAxis(-shown, glm::vec3(1.0f, 0.0f, 0.0f));
        transform->translation = {0.0f, ball_height + lift, 0.0f};
    }
}

}  // namespace dunevar::game::sonic
