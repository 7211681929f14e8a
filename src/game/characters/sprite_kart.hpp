#pragma once
// Sprite karts: a cartridge kart is drawn as one flat upright picture (a
// quad) under its car entity. Every frame the quad turns to face the
// camera about the vertical axis, the picture matching the angle between
// the kart's heading and the line of sight is chosen from the kart's 35, and
// the quad is mirrored when the camera is on the kart's right-hand side.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/query.hpp"
#include "engine/render.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/star/star_material.hpp"
#include "world/car_entry.hpp"

namespace dunevar::game::kart_sprite {

// The pictures of one cartridge kart: 35 frames of 64 x 63 RGBA8, frame 0
// seen from straight behind, frame 34 from straight ahead, for a camera on
// the kart's left.
using KartSpriteSet = world::KartSprites;

inline constexpr std::uint64_t last_sprite_frame = 34;

struct SpriteKart {
    std::vector<engine::Handle<engine::Image>> frames;  // one image per picture, in frame order
    engine::Handle<engine::StandardMaterial> material;  // the sprite's own material
    std::uint64_t frame = 0;                            // the picture the material shows
};

// Spawns the sprite quad as a child of `car`. Render layers are given for
// the menu turntable's car only: a smaller picture without fog.
void build_sprite_kart(engine::Commands& commands, engine::Entity car, const KartSpriteSet& sprites,
                       engine::Assets<engine::Mesh>& meshes, engine::Assets<engine::StandardMaterial>& materials,
                       engine::Assets<engine::Image>& images, std::optional<engine::RenderLayers> layers);

// The picture for a view angle in binary angle units (65536 to a turn, 0
// with the camera straight behind): 20 narrow steps behind, 14 wide ones
// ahead; frame 20 is never chosen.
std::uint64_t sprite_frame(std::uint32_t angle);

// What a camera at `camera` sees of a kart whose car has the world matrix
// `car_world`.
struct SpriteView {
    std::uint32_t angle = 0;   // binary angle units, 0..32768
    std::uint64_t frame = 0;
    float mirror = 1.0f;       // x scale: -1 for a camera on the kart's right
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // the quad's local rotation under the car
};
SpriteView sprite_view(const glm::mat4& car_world, const glm::vec3& camera);

using Sprites = engine::Query<engine::Entity, SpriteKart, engine::Transform, const engine::Parent,
                              engine::Has<engine::RenderLayers>,
                              engine::Opt<const engine::MeshMaterial3d<engine::StandardMaterial>>,
                              engine::Opt<const engine::MeshMaterial3d<star::StarMaterial>>>;
using ChaseCameras = engine::Query<const engine::GlobalTransform, engine::With<ChaseCam>>;
using TurntableCameras = engine::Query<const engine::GlobalTransform, engine::With<TurntableCam>>;

// Every frame, every screen.
void update_sprite_karts(Sprites sprites, engine::Query<const engine::GlobalTransform> parents,
                         ChaseCameras chase, TurntableCameras turntable,
                         engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                         engine::OptResMut<engine::Assets<star::StarMaterial>> star_materials);

}  // namespace dunevar::game::kart_sprite
