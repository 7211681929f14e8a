#pragma once
// Wing-tip trails: a fast human-flown space fighter streams two pale blue
// ribbons from its wing tips. One world-space mesh holds every ribbon; it is
// rebuilt each frame from a short history of tip positions per kart.

#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/active_race.hpp"
#include "game/common/game_content.hpp"
#include "game/effects/trail_mesh.hpp"

namespace dunevar::game {

struct TrailPoint {
    glm::vec3 pos{0.0f};
    float time = 0.0f;  // elapsed seconds when recorded
};

struct WingTrail {
    std::deque<TrailPoint> left, right;
    std::optional<engine::Entity> owner;  // the car entity the points belong to
};

struct WingTrails {
    std::vector<WingTrail> karts;  // by kart index
    engine::Handle<engine::Mesh> mesh;
};

// The fighters that draw wing-tip trails.
bool has_wing_tips(std::string_view car_id);

// Records the tip at `tip` into its queue and draws its ribbon into
// `buffers`. `speed` is the kart's speed, `dt` the frame time.
void trace_wing_tip(std::deque<TrailPoint>& points, glm::vec3 tip, float now, float dt, float speed, glm::vec3 camera,
                    TrailBuffers& buffers);

void spawn_wing_trails(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                       engine::Assets<engine::StandardMaterial>& materials);

void update_wing_trails(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                        engine::Res<GameContent> content, engine::OptResMut<WingTrails> trails,
                        engine::Query<engine::Entity, const Car, const engine::GlobalTransform> cars,
                        ChaseCameras cameras, engine::ResMut<engine::Assets<engine::Mesh>> meshes);

}  // namespace dunevar::game
