#pragma once
// The ball form of SONIC and SHADOW: a hidden child of the car, the
// character's own ball model when its file has one or else a shaded sphere
// with bright stripes, shown while the kart is curled. It rolls with the
// kart's speed and bounces while the kart spins out.

#include <optional>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/characters/animated_mesh.hpp"
#include "game/characters/ball.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/frame_step.hpp"

namespace dunevar::game::sonic {

inline constexpr float ball_radius = 4.2f;    // course units; also the roll's lever
inline constexpr float ball_height = 4.5f;    // the ball's centre above the car's origin
inline constexpr float max_roll_rate = 28.0f;  // radians per second

// Spawns the ball under `car`, hidden, at angle 0. `shadow` picks SHADOW's
// sphere colour and leaves the ball texture as drawn; SONIC's ball texture
// has its strong blues darkened.
void spawn_character_ball(engine::Commands& commands, engine::Entity car, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                          const std::optional<engine::RenderLayers>& layers,
                          std::shared_ptr<const dunevar::sonic::SpinBall> model, bool shadow);

// The grey of each vertex under the ball's fixed light; `striped` paints
// the sphere's curved stripes.
std::vector<glm::vec4> ball_vertex_colors(std::span<const glm::vec3> normals, bool striped);

// SONIC's ball texture: a texel whose blue is more than twice its red and
// its green has the blue cut to 65%.
void darken_ball_blues(std::vector<std::uint8_t>& rgba);

// The roll angle after `dt` seconds of the kart moving with `vel` at
// heading `yaw`, in [0, 2 pi).
float roll_ball(float angle, const glm::vec3& vel, float yaw, float dt);

// The angle shown for a roll angle: the ball model's spin keys stretch one
// turn unevenly; without keys the roll itself.
float displayed_ball_angle(float angle, std::span<const float> keys);

using Balls = engine::Query<Ball, engine::Transform, engine::Visibility, engine::Without<AnimatedMesh>>;

// Every frame, every screen.
void update_character_ball(Balls balls, engine::Query<const Car> cars, engine::Res<engine::Time> time,
                           engine::OptRes<ActiveRace> active, engine::OptRes<ShotMode> shot);

}  // namespace dunevar::game::sonic
