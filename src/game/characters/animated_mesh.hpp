#pragma once
// The imported characters' bodies in motion: every surface mesh of a
// character plays one of the character's two vertex animations, the slow
// cycle while its kart stands, the running cycle (faster with speed) while
// it drives on the ground, and the body hides while the kart is curled
// into its ball.

#include <cstdint>
#include <memory>

#include "engine/asset.hpp"
#include "engine/entity.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/visibility.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/characters/ball.hpp"
#include "game/common/frame_step.hpp"
#include "sonic/character_import.hpp"

namespace dunevar::game::sonic {

inline constexpr std::uint8_t no_animation_shown = 2;

// One surface mesh of a character, under its car entity.
struct AnimatedMesh {
    std::uint8_t shown = no_animation_shown;  // 0 first, 1 second, 2 none yet
    std::uint64_t frame = 0;                  // frame the mesh shows
    engine::Entity car;                       // whose kart drives the animation
    std::shared_ptr<const dunevar::sonic::CharacterAnimations> model;
    std::uint64_t surface = 0;                // this mesh's record in every frame
    float scale = 1.0f;                       // file units to course units
    float time = 0.0f;                        // animation clock in frames, [0, frame count)
    bool running = false;                     // the second animation is chosen
};

// Which animation a kart's state asks for, and how fast.
struct AnimationChoice {
    std::uint8_t animation = 0;  // 0 first, 1 second
    float rate = 24.0f;          // frames per second
};

// Chooses for one mesh and updates its `running` and clock on a change.
// No kart: standing.
AnimationChoice choose_animation(AnimatedMesh& mesh, const kart::RaceKart* kart);

// The clock after `dt` seconds at `rate` over `frames` frames (wrapping),
// and the frame it falls on.
struct AnimationClock {
    float time = 0.0f;
    std::uint64_t frame = 0;
};
AnimationClock advance_animation_clock(float time, float rate, float dt, std::uint64_t frames);

// Rewrites the mesh with frame `frame` of the animation: positions scaled
// and turned half a turn about the vertical axis, normals turned. False
// when the record is missing or does not fit the mesh (nothing written).
bool write_character_frame(engine::Mesh& mesh, const dunevar::sonic::CharacterFrame& frame, std::uint64_t surface,
                           float scale);

using AnimatedMeshes =
    engine::Query<AnimatedMesh, const engine::Mesh3d, engine::Visibility, engine::Without<Ball>>;

// Every frame, every screen.
void animate_character_meshes(AnimatedMeshes meshes, engine::Query<const Car> cars, engine::Res<engine::Time> time,
                              engine::OptRes<ActiveRace> active, engine::OptRes<ShotMode> shot,
                              engine::ResMut<engine::Assets<engine::Mesh>> store);

}  // namespace dunevar::game::sonic
